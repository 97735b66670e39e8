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

/** A column cell that shows one member of the record as text. */
export const textCell = (name: string) => (item: unknown) => cellText(fieldOf(item, name));

/** A column of one member as text, headed by its name unless told otherwise. */
export const textColumn = (header: string, name = header) => ({ header, cell: textCell(name) });

/** A column of an optional member: "-" when it is missing or empty. */
export const dashColumn = (header: string, name: string) => ({ header, cell: (item: unknown) => textOrDash(fieldOf(item, name)) });
