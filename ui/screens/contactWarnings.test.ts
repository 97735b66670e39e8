import { describe, expect, it } from 'vitest';
import { contactWarnings, telegramProblems } from './contactWarnings';

const contacts = { email: 'ops@example.com', phoneNumber: '+15551234567', telegramBotToken: '123456:ABC', telegramChatId: '42' };

describe('telegramProblems', () => {
  // The same pairs the service's own check is tested with: usable exactly when it would send.
  it.each([
    ['123456:ABC-def_ghi', '987654321', true],
    ['123456:ABC', '-1001234567890', true],
    ['123456:ABC', '@alerts_channel', true],
    ['123456:ABC/../../x', '1', false],
    ['123456:ABC?x=1', '1', false],
    ['ABC:123', '1', false],
    ['123456', '1', false],
    ['123456:ABC', '12a', false],
    ['123456:ABC', '@', false],
    [':ABC', '1', false],
    ['123456:', '1', false],
    ['123456:ABC\n', '1', false],
    ['123456:ÄBC', '1', false],
  ])('%j with chat %j is usable: %s', (token, chat, usable) => {
    expect(Object.keys(telegramProblems(token, chat)).length === 0).toBe(usable);
  });

  it('names the field at fault, and says nothing until both are given', () => {
    expect(Object.keys(telegramProblems('123456', '@'))).toEqual(['telegramBotToken', 'telegramChatId']);
    expect(Object.keys(telegramProblems('123456:ABC', '12a'))).toEqual(['telegramChatId']);
    expect(telegramProblems('not a token', '')).toEqual({});
    expect(telegramProblems('', '12a')).toEqual({});
  });
});

describe('contactWarnings', () => {
  it('warns beside each field whose channel the service cannot use, in its own words', () => {
    const capabilities = [
      { channel: 'email', usable: false },
      { channel: 'sms', usable: false },
      { channel: 'telegram', usable: false },
      { channel: 'pager', usable: false },
    ];
    expect(contactWarnings(contacts, capabilities)).toEqual({
      email: 'This service has no mail server set up: e-mail alerts will not be sent',
      phoneNumber: 'This service has no SMS gateway set up: SMS alerts will not be sent',
      telegramBotToken: 'This service cannot reach a Telegram Bot API: Telegram alerts will not be sent',
    });
  });

  it('says nothing of channels that work or when the service does not say', () => {
    const usable = ['email', 'sms', 'telegram'].map((channel) => ({ channel, usable: true }));
    expect(contactWarnings(contacts, usable)).toEqual({});
    expect(contactWarnings(contacts, null)).toEqual({});
    // Values of another type, as a loaded record may hold, are read as text.
    expect(Object.keys(contactWarnings({ telegramBotToken: 123 as unknown as string, telegramChatId: '1' }, null))).toEqual(['telegramBotToken']);
  });
});
