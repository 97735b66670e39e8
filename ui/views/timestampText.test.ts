import { describe, expect, it } from 'vitest';
import { formatTimeOfDay, formatTimestamp, timestampTitle } from './timestampText';
import { cellText, textOrDash } from './cellText';

const localFormat = new Intl.DateTimeFormat(undefined, {
  year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: '2-digit', second: '2-digit',
});

describe('formatTimestamp', () => {
  it('reads Z and offsets as instants and bare times as local time', () => {
    const utc = localFormat.format(new Date(Date.UTC(2024, 4, 1, 10, 20, 30)));
    expect(formatTimestamp('2024-05-01T10:20:30Z')).toBe(utc);
    expect(formatTimestamp('2024-05-01T12:20:30+02:00')).toBe(utc);
    expect(formatTimestamp('2024-05-01T10:20:30.1234567Z')).toBe(utc);
    expect(formatTimestamp('2024-05-01T10:20:30')).toBe(localFormat.format(new Date(2024, 4, 1, 10, 20, 30)));
  });

  it('shows seconds', () => {
    expect(formatTimestamp('2024-05-01T10:20:37Z')).toMatch(/37/);
  });

  it.each([
    ['missing', undefined, ''],
    ['null', null, ''],
    ['empty', '', ''],
    ['not a date', 'yesterday', 'yesterday'],
    ['a date alone', '2024-05-01', '2024-05-01'],
    ['a loosely written date', 'May 1 2024 10:00', 'May 1 2024 10:00'],
    ['markup', '<b>x</b>', '<b>x</b>'],
    ['a number', 1714558830, '1714558830'],
  ])('shows %s as received', (_name, value, expected) => {
    expect(formatTimestamp(value)).toBe(expected);
  });
});

describe('formatTimeOfDay', () => {
  it('is the local time of day with seconds', () => {
    const text = formatTimeOfDay(new Date(2024, 4, 1, 9, 8, 7));
    expect(text).toMatch(/07/);
    expect(text).not.toMatch(/2024/);
  });
});

describe('cellText and textOrDash', () => {
  it.each([
    ['text', 'Lyon', 'Lyon', 'Lyon'],
    ['empty', '', '', '-'],
    ['missing', undefined, '', '-'],
    ['null', null, '', '-'],
    ['number', 12, '12', '12'],
    ['false', false, 'false', 'false'],
    ['object', { a: '<i>' }, '{"a":"<i>"}', '{"a":"<i>"}'],
  ])('%s', (_name, value, text, orDash) => {
    expect(cellText(value)).toBe(text);
    expect(textOrDash(value)).toBe(orDash);
  });
});

describe('timestampTitle', () => {
  const now = Date.UTC(2024, 4, 1, 12, 0, 0);
  const ago = new Intl.RelativeTimeFormat(undefined);
  it.each([
    ['seconds', '2024-05-01T11:59:30Z', `2024-05-01T11:59:30Z · ${ago.format(-30, 'second')}`],
    ['minutes, rounded', '2024-05-01T11:55:20Z', `2024-05-01T11:55:20Z · ${ago.format(-5, 'minute')}`],
    ['hours, from an offset', '2024-05-01T09:00:00+02:00', `2024-05-01T07:00:00Z · ${ago.format(-5, 'hour')}`],
    ['days', '2024-04-28T12:00:00Z', `2024-04-28T12:00:00Z · ${ago.format(-3, 'day')}`],
    ['a fraction kept', '2024-05-01T11:59:58.5Z', `2024-05-01T11:59:58.500Z · ${ago.format(-1, 'second')}`],
    ['a time ahead of the clock', '2024-05-01T12:02:00Z', `2024-05-01T12:02:00Z · ${ago.format(2, 'minute')}`],
  ])('%s', (_name, value, expected) => {
    expect(timestampTitle(value, now)).toBe(expected);
  });

  it.each([['missing', undefined], ['not a date', 'yesterday'], ['a number', 1714558830]])('none for %s', (_name, value) => {
    expect(timestampTitle(value, now)).toBeUndefined();
  });
});
