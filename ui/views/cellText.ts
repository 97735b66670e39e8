import type { Column } from './LiveTableConfig';

/** A record as received: any JSON value; cells read it defensively. */
export type ServiceRecord = Record<string, unknown>;

/** A member of a received item, or undefined when the item is not an object. */
export function fieldOf(item: unknown, name: string): unknown {
  return typeof item === 'object' && item !== null ? (item as ServiceRecord)[name] : undefined;
}

/**
 * What a cell shows for a received value, always as plain text: missing and null show nothing,
 * other non-text values their JSON form, so nothing from the service is ever taken as markup.
 */
export function cellText(value: unknown): string {
  if (value === undefined || value === null) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

/** The "-" fallback of optional columns. */
export function textOrDash(value: unknown): string {
  return cellText(value) || '-';
}

// Runs of this many characters without a blank are shortened: a path or an IPv6 address would widen the table.
const LONG_RUN = /\S{25,}/gu;

/** Control characters as their pictures (␊ for a line feed), so a line break inside a name cannot pass for a space. */
export const visibleControls = (text: string) =>
  // Control characters are what it looks for.
  // eslint-disable-next-line no-control-regex
  text.replace(/[\0-\x1f\x7f]/g, (c) => String.fromCharCode(c === '\x7f' ? 0x2421 : 0x2400 + c.charCodeAt(0)));

/**
 * A cell's text: control characters shown, every run too long to wrap cut in the middle, its start and its end kept
 * (the end from a separator when one is near: a path's file name, an address's last groups).
 */
export function shownText(text: string): string {
  return visibleControls(text).replace(LONG_RUN, (run) => {
    const chars = [...run];
    if (chars.length < 25) return run;
    const end = chars.slice(-16);
    const from = end.findIndex((c) => '/\\:'.includes(c));
    // A break after the mark lets a narrow column take the two ends on two lines.
    return `${chars.slice(0, 10).join('')}…\u200b${end.slice(from < 0 ? 3 : from).join('')}`;
  });
}

/** A column of a text of the record; a shortened cell shows the whole on hover (and the details show it whole). */
export const textOfColumn = (header: string, text: (item: unknown) => string): Column => ({
  header,
  cell: (item) => shownText(text(item)),
  title: (item) => {
    const whole = text(item);
    return shownText(whole) === visibleControls(whole) ? undefined : visibleControls(whole);
  },
});

/** A column of one member as text, headed by its name unless told otherwise. */
export const textColumn = (header: string, name = header) => textOfColumn(header, (item) => cellText(fieldOf(item, name)));

/** A column of an optional member: "-" when it is missing or empty. */
export const dashColumn = (header: string, name: string) => textOfColumn(header, (item) => textOrDash(fieldOf(item, name)));
