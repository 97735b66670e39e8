import { describe, expect, it } from 'vitest';
import { csvField, csvLines, exportFileName } from './csv';

describe('csvField', () => {
  it.each([
    ['plain text', 'web-01', '"web-01"'],
    ['empty', '', '""'],
    ['a comma', 'Lyon, France', '"Lyon, France"'],
    ['quotes', 'say "hi"', '"say ""hi"""'],
    ['a line break', 'a\nb', '"a\nb"'],
    ['a carriage return inside', 'a\r\nb', '"a\r\nb"'],
    ['non-ASCII', 'Zürich 🔥', '"Zürich 🔥"'],
    ['a formula', '=HYPERLINK("x")', '"\'=HYPERLINK(""x"")"'],
    ['a plus', '+15551234567', `"'+15551234567"`],
    ['a minus', '-1', `"'-1"`],
    ['an at sign', '@SUM(A1)', `"'@SUM(A1)"`],
    ['a leading tab', '\t=1', `"'\t=1"`],
    ['a leading carriage return', '\r=1', '"\'\r=1"'],
    ['a formula sign later on', 'a=b', '"a=b"'],
    ['a leading blank before =', ' =1', '" =1"'],
  ])('%s', (_name, text, expected) => {
    expect(csvField(text)).toBe(expected);
  });
});

/** Cells of one line as a spreadsheet's import reads them with the given separator (RFC 4180 quotes). */
function importCells(line: string, separator: string): string[] {
  const cells: string[] = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (quoted && c === '"' && line[i + 1] === '"') cell += line[++i];
    else if (c === '"') quoted = !quoted;
    else if (c === separator && !quoted) {
      cells.push(cell);
      cell = '';
    } else cell += c;
  }
  return [...cells, cell];
}

describe('csvLines', () => {
  it('ends every line with CRLF', () => {
    expect(csvLines([['Timestamp', 'Message'], ['2024-05-01T10:20:30Z', 'a, b']])).toBe('"Timestamp","Message"\r\n"2024-05-01T10:20:30Z","a, b"\r\n');
  });

  // A cell split on a separator the export did not use would start a formula in its second part.
  it.each([',', ';', '\t'])('no import with separator %j splits a cell into a formula', (separator) => {
    const texts = ['a;=1+1', 'a\t=1+1', 'a,=1+1', 'x;@SUM(A1)', '=1+1', '\t=1+1', 'b;"=1"'];
    const cells = importCells(csvLines([texts]).slice(0, -2), separator);
    for (const cell of cells) expect(cell).not.toMatch(/^[=+\-@\t]/);
    if (separator === ',') expect(cells).toEqual(texts.map((t) => (/^[=\t]/.test(t) ? `'${t}` : t)));
  });
});

describe('exportFileName', () => {
  it.each([
    [new Date(2026, 11, 14, 23, 59), 'events', 'quellwatch-events-2026-12-14.csv'],
    [new Date(2027, 0, 5, 0, 0), 'alerts', 'quellwatch-alerts-2027-01-05.csv'],
  ])('%s', (now, name, expected) => {
    expect(exportFileName(name, now)).toBe(expected);
  });
});
