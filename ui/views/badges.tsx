import { cellText } from './cellText';

/** Background of a badge; each maps to one theme colour below. */
export type BadgeTone = 'red' | 'orange' | 'blue' | 'darkBlue' | 'yellow' | 'gray';

export interface BadgeChoice {
  text: string;
  tone: BadgeTone;
}

const TONE_BACKGROUND: Record<BadgeTone, string> = {
  red: 'bg-red-600',
  orange: 'bg-orange-500',
  blue: 'bg-blue-600',
  darkBlue: 'bg-blue-700',
  yellow: 'bg-yellow-600',
  gray: 'bg-gray-500',
};

// Whole-word comparisons: "critical " with a trailing blank is not critical.
export function severityBadge(severity: unknown): BadgeChoice {
  const word = cellText(severity).toLowerCase();
  if (word === 'critical') return { text: '🔥 Critical', tone: 'red' };
  if (word === 'warning') return { text: '⚠ Warning', tone: 'orange' };
  return { text: 'Info', tone: 'blue' };
}

/** Row background of an event by severity, by the same reading as its badge; none for info. */
export function severityTint(severity: unknown): string {
  const { tone } = severityBadge(severity);
  return tone === 'red' ? 'row-tint-critical' : tone === 'orange' ? 'row-tint-warning' : '';
}

export function operatingSystemBadge(operatingSystem: unknown): BadgeChoice {
  const name = cellText(operatingSystem).toLowerCase();
  if (name === 'windows') return { text: '🪟 Windows', tone: 'darkBlue' };
  if (name === 'linux') return { text: '🐧 Linux', tone: 'yellow' };
  return { text: '❓ Unknown', tone: 'gray' };
}

/** Anomaly kinds are free text: "burst" anywhere wins over "login", any case; the received casing is shown. */
export function anomalyTypeBadge(type: unknown): BadgeChoice {
  const text = cellText(type);
  const lower = text.toLowerCase();
  if (lower.includes('burst')) return { text: `🔥 ${text}`, tone: 'red' };
  if (lower.includes('login')) return { text: `⚠ ${text}`, tone: 'orange' };
  return { text, tone: 'blue' };
}

export function SeverityBadge({ value }: { value: unknown }) {
  const { text, tone } = severityBadge(value);
  return <span class={`inline-flex items-center whitespace-nowrap rounded px-2 py-1 text-xs font-bold text-white ${TONE_BACKGROUND[tone]}`}>{text}</span>;
}

export function OperatingSystemBadge({ value }: { value: unknown }) {
  const { text, tone } = operatingSystemBadge(value);
  return <span class={`inline-flex items-center whitespace-nowrap rounded px-2 py-1 text-xs text-white ${TONE_BACKGROUND[tone]}`}>{text}</span>;
}

/** A plain inline run: its background follows the text and it may wrap. */
export function AnomalyTypeBadge({ value }: { value: unknown }) {
  const { text, tone } = anomalyTypeBadge(value);
  return <span class={`rounded px-2 py-1 text-xs font-bold text-white ${TONE_BACKGROUND[tone]}`}>{text}</span>;
}
