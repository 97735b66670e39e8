import { cellText, fieldOf } from './cellText';
import type { Column } from './LiveTableConfig';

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

/**
 * Anomaly kinds are free text: "burst" anywhere wins over "login", which wins over "threshold" (a learned threshold
 * that rose: maybe someone walking it up, so not the plain blue of the rest), any case; the received casing is shown.
 */
export function anomalyTypeBadge(type: unknown): BadgeChoice {
  const text = cellText(type);
  const lower = text.toLowerCase();
  if (lower.includes('burst')) return { text: `🔥 ${text}`, tone: 'red' };
  if (lower.includes('login')) return { text: `⚠ ${text}`, tone: 'orange' };
  if (lower.includes('threshold')) return { text: `📈 ${text}`, tone: 'yellow' };
  return { text, tone: 'blue' };
}

const badge =
  (choose: (value: unknown) => BadgeChoice, shape: string) =>
  ({ value }: { value: unknown }) => {
    const { text, tone } = choose(value);
    return <span class={`${shape} rounded px-2 py-1 text-xs text-white ${TONE_BACKGROUND[tone]}`}>{text}</span>;
  };

const ONE_LINE = 'inline-flex items-center whitespace-nowrap';

export const SeverityBadge = badge(severityBadge, `${ONE_LINE} font-bold`);

export const OperatingSystemBadge = badge(operatingSystemBadge, ONE_LINE);

/** A plain inline run: its background follows the text and it may wrap. */
export const AnomalyTypeBadge = badge(anomalyTypeBadge, 'font-bold');

/** A table column that shows one member of the record as a badge. */
export const badgeColumn = (header: string, Badge: typeof SeverityBadge, name: string): Column => ({
  header,
  cell: (row) => <Badge value={fieldOf(row, name)} />,
});

/** The badges by the wire name they show, each with its reading of a value (for the details). */
export const BADGES: Partial<Record<string, [typeof SeverityBadge, (value: unknown) => BadgeChoice]>> = {
  Severity: [SeverityBadge, severityBadge],
  OperatingSystem: [OperatingSystemBadge, operatingSystemBadge],
  type: [AnomalyTypeBadge, anomalyTypeBadge],
};
