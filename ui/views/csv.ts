/** The most rows one export writes. */
export const EXPORT_CAP = 100_000;

// A spreadsheet runs a cell that starts with one of these as a formula.
const FORMULA_START = /^[=+\-@\t\r]/;

/** One CSV field: formula starts defused with a leading ', then RFC 4180 quoting where a field needs it. */
export function csvField(text: string): string {
  const safe = FORMULA_START.test(text) ? `'${text}` : text;
  return /[",\r\n]/.test(safe) ? `"${safe.replaceAll('"', '""')}"` : safe;
}

/** Lines of fields, each ended by CRLF. */
export function csvLines(rows: ReadonlyArray<readonly string[]>): string {
  return rows.map((fields) => `${fields.map(csvField).join(',')}\r\n`).join('');
}

/** quellwatch-events-2026-12-14.csv: the table and the local date. */
export function exportFileName(recordsName: string, now: Date): string {
  const day = [now.getFullYear(), now.getMonth() + 1, now.getDate()].map((n) => String(n).padStart(2, '0')).join('-');
  return `quellwatch-${recordsName}-${day}.csv`;
}
