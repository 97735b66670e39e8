import { describe, expect, it } from 'vitest';
import { normaliseEventTimestamp } from './normaliseEventTimestamp';

describe('normaliseEventTimestamp', () => {
  it.each([
    ['seven fraction digits', '2024-05-01T10:20:30.1234567Z', '2024-05-01T10:20:30Z'],
    ['one fraction digit', '2024-05-01T10:20:30.5Z', '2024-05-01T10:20:30Z'],
    ['no fraction', '2024-05-01T10:20:30Z', '2024-05-01T10:20:30Z'],
    ['an offset instead of Z', '2024-05-01T10:20:30.5+02:00', '2024-05-01T10:20:30.5+02:00'],
    ['a lower-case z', '2024-05-01T10:20:30.5z', '2024-05-01T10:20:30.5z'],
    ['a full stop without digits', '2024-05-01T10:20:30.Z', '2024-05-01T10:20:30.Z'],
    ['empty', '', ''],
    ['missing', undefined, undefined],
    ['null', null, null],
    ['zero', 0, 0],
  ])('%s', (_name, before, after) => {
    expect(normaliseEventTimestamp({ Id: 1, Timestamp: before }).Timestamp).toBe(after);
  });

  it('copies the item and replaces only Timestamp', () => {
    const item = { Id: 7, Timestamp: '2024-05-01T10:20:30.1Z', Extra: { a: 1 } };
    const copy = normaliseEventTimestamp(item);
    expect(copy).toEqual({ Id: 7, Timestamp: '2024-05-01T10:20:30Z', Extra: { a: 1 } });
    expect(item.Timestamp).toBe('2024-05-01T10:20:30.1Z');
  });

  it.each([
    ['a number other than 0', { Timestamp: 1714558830 }],
    ['an object', { Timestamp: { at: 'now' } }],
    ['an item that is not an object', null],
    ['an item that is an array', []],
  ])('refuses %s', (_name, item) => {
    expect(() => normaliseEventTimestamp(item)).toThrow(TypeError);
  });
});
