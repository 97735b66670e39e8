import { localDay } from './datePicks';

/** The most rows one export writes. */
export const EXPORT_CAP = 100_000;

// A spreadsheet runs a cell that starts with one of these as a formula.
const FORMULA_START = /^[=+\-@\t\r]/;

/**
 * One CSV field: formula starts defused with a leading ', and every field quoted (RFC 4180), so that no import
 * splits a cell on a separator it picked (comma, semicolon, Tab) and starts a formula in the part after it.
 */
export function csvField(text: string): string {
  return `"${(FORMULA_START.test(text) ? `'${text}` : text).replaceAll('"', '""')}"`;
}

/** Lines of fields, each ended by CRLF. */
export function csvLines(rows: ReadonlyArray<readonly string[]>): string {
  return rows.map((fields) => `${fields.map(csvField).join(',')}\r\n`).join('');
}

/** quellwatch-events-2026-12-14.csv: the table and the local date. */
export const exportFileName = (recordsName: string, now: Date) => `quellwatch-${recordsName}-${localDay(now)}.csv`;
