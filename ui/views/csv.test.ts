import { describe, expect, it } from 'vitest';
import { csvField, csvLines, exportFileName } from './csv';

describe('csvField', () => {
  it.each([
    ['plain text', 'web-01', 'web-01'],
    ['empty', '', ''],
    ['a comma', 'Lyon, France', '"Lyon, France"'],
    ['quotes', 'say "hi"', '"say ""hi"""'],
    ['a line break', 'a\nb', '"a\nb"'],
    ['a carriage return inside', 'a\r\nb', '"a\r\nb"'],
    ['non-ASCII', 'Zürich 🔥', 'Zürich 🔥'],
    ['a formula', '=HYPERLINK("x")', '"\'=HYPERLINK(""x"")"'],
    ['a plus', '+15551234567', "'+15551234567"],
    ['a minus', '-1', "'-1"],
    ['an at sign', '@SUM(A1)', "'@SUM(A1)"],
    ['a leading tab', '\t=1', "'\t=1"],
    ['a leading carriage return', '\r=1', '"\'\r=1"'],
    ['a formula sign later on', 'a=b', 'a=b'],
    ['a leading blank before =', ' =1', ' =1'],
  ])('%s', (_name, text, expected) => {
    expect(csvField(text)).toBe(expected);
  });
});

describe('csvLines', () => {
  it('ends every line with CRLF', () => {
    expect(csvLines([['Timestamp', 'Message'], ['2024-05-01T10:20:30Z', 'a, b']])).toBe('Timestamp,Message\r\n2024-05-01T10:20:30Z,"a, b"\r\n');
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
