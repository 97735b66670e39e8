import { describe, expect, it } from 'vitest';
import { normaliseLoadedRecord } from './configuration';
import { readPagedResult } from './pagedResult';

describe('normaliseLoadedRecord', () => {
  it.each([
    ['capitalised wins, even when empty', { Email: '', email: 'a@b.co' }, 'email', ''],
    ['capitalised null falls back to lower-camel', { Email: null, email: 'a@b.co' }, 'email', 'a@b.co'],
    ['lower-camel only', { phoneNumber: '+15551234567' }, 'phoneNumber', '+15551234567'],
    ['neither gives empty text', { TelegramBotToken: null }, 'telegramBotToken', ''],
    ['both null gives empty text', { TelegramChatId: null, telegramChatId: null }, 'telegramChatId', ''],
    ['capitalised blank is kept untrimmed', { PhoneNumber: ' ' }, 'phoneNumber', ' '],
  ])('%s', (_name, answer, member, expected) => {
    expect(normaliseLoadedRecord(answer as Record<string, unknown>)[member]).toBe(expected);
  });

  it('keeps every other member, thresholds only under their own names', () => {
    const record = normaliseLoadedRecord({ MaxFailedLogins: 9, maxFileDeletes: 3, extra: [1] });
    expect(record.maxFailedLogins).toBeUndefined();
    expect(record.MaxFailedLogins).toBe(9);
    expect(record.maxFileDeletes).toBe(3);
    expect(record.extra).toEqual([1]);
  });
});

describe('readPagedResult', () => {
  it('accepts an object with items and a whole totalCount', () => {
    expect(readPagedResult({ items: [{ id: 1 }], totalCount: 7 })).toEqual({ items: [{ id: 1 }], totalCount: 7 });
  });

  it.each([
    ['null', null],
    ['an array', []],
    ['no items', { totalCount: 1 }],
    ['items not an array', { items: {}, totalCount: 1 }],
    ['no totalCount', { items: [] }],
    ['negative totalCount', { items: [], totalCount: -1 }],
    ['fractional totalCount', { items: [], totalCount: 1.5 }],
    ['totalCount as text', { items: [], totalCount: '3' }],
  ])('refuses %s', (_name, body) => {
    expect(() => readPagedResult(body)).toThrow(TypeError);
  });
});
