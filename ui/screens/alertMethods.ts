import type { AlertContacts } from '../service/configuration';

export const NO_ALERT_METHOD_MESSAGE = 'Please provide at least one alert method: Email, SMS, or Telegram.';

const given = (text: string) => text.trim() !== '';

/**
 * Whether a first-run form names a way to be alerted: an e-mail, a phone number, or a Telegram bot token
 * together with a chat id. Blanks alone do not count; the values themselves are sent untrimmed.
 */
export function hasAlertMethod(contacts: AlertContacts): boolean {
  return (
    given(contacts.email) ||
    given(contacts.phoneNumber) ||
    (given(contacts.telegramBotToken) && given(contacts.telegramChatId))
  );
}
