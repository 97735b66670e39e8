import { describe, expect, it } from 'vitest';
import { hasAlertMethod } from './alertMethods';
import {
  firstContactProblem,
  INVALID_EMAIL_MESSAGE,
  INVALID_PHONE_MESSAGE,
  isAcceptableEmail,
  isAcceptablePhone,
  TELEGRAM_PAIR_MESSAGE,
} from './contactChecks';

describe('isAcceptableEmail', () => {
  it.each([
    ['', true],
    [undefined, true],
    [null, true],
    ['a@b.co', true],
    ['first.last@mail.example.org', true],
    ['text before x@y.z and after', true],
    ['a@localhost', false],
    ['a@b.', false],
    ['@b.co', false],
    ['a b@c d', false],
    ['plainaddress', false],
    [' ', false],
  ])('%j → %s', (value, expected) => {
    expect(isAcceptableEmail(value)).toBe(expected);
  });
});

describe('isAcceptablePhone', () => {
  it.each([
    ['', true],
    [undefined, true],
    ['+1234567', false],
    ['+12345678', true],
    ['+123456789012345', true],
    ['+1234567890123456', false],
    ['15551234567', false],
    ['+1 555 123 4567', false],
    ['+1-555-123-4567', false],
    [' +15551234567', false],
    ['+15551234567 ', false],
    ['+15551234567\n', false],
    ['+１２３４５６７８', false],
    [' ', false],
  ])('%j → %s', (value, expected) => {
    expect(isAcceptablePhone(value)).toBe(expected);
  });
});

describe('firstContactProblem', () => {
  const none = { email: '', phoneNumber: '', telegramBotToken: '', telegramChatId: '' };

  it.each([
    ['all empty', {}, null],
    ['Telegram only', { telegramBotToken: '123456:ABC-DEF', telegramChatId: '42' }, null],
    ['token without chat id', { telegramBotToken: '123456:ABC-DEF' }, TELEGRAM_PAIR_MESSAGE],
    ['chat id without token', { telegramChatId: '42' }, TELEGRAM_PAIR_MESSAGE],
    ['a single blank counts as a value', { telegramBotToken: ' ' }, TELEGRAM_PAIR_MESSAGE],
    ['blank pair is accepted', { telegramBotToken: ' ', telegramChatId: ' ' }, null],
    ['bad phone', { phoneNumber: '555' }, INVALID_PHONE_MESSAGE],
    ['bad e-mail is reported before bad phone', { email: 'a@b', phoneNumber: '555' }, INVALID_EMAIL_MESSAGE],
    ['bad phone is reported before a half pair', { phoneNumber: '555', telegramChatId: '1' }, INVALID_PHONE_MESSAGE],
    ['missing members count as empty', { email: undefined, telegramChatId: undefined }, null],
  ])('%s', (_name, change, expected) => {
    expect(firstContactProblem({ ...none, ...change })).toBe(expected);
  });
});

describe('hasAlertMethod', () => {
  const none = { email: '', phoneNumber: '', telegramBotToken: '', telegramChatId: '' };

  it.each([
    ['nothing', {}, false],
    ['blanks only', { email: ' ', phoneNumber: '\t', telegramBotToken: ' ', telegramChatId: ' ' }, false],
    ['e-mail', { email: 'a@b.co' }, true],
    ['phone alone', { phoneNumber: '+15551234567' }, true],
    ['phone with blanks around it', { phoneNumber: ' 5 ' }, true],
    ['bot token alone', { telegramBotToken: '123456:ABC-DEF' }, false],
    ['chat id alone', { telegramChatId: '42' }, false],
    ['bot token and blank chat id', { telegramBotToken: 't', telegramChatId: ' ' }, false],
    ['Telegram pair', { telegramBotToken: 't', telegramChatId: '42' }, true],
    ['half a Telegram pair beside an e-mail', { email: 'a@b.co', telegramBotToken: 't' }, true],
  ])('%s', (_name, change, expected) => {
    expect(hasAlertMethod({ ...none, ...change })).toBe(expected);
  });
});
