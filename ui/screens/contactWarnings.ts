import type { Capability } from '../service/serviceStatus';
import type { AlertContacts } from '../service/configuration';

const UNUSABLE: Record<string, [keyof AlertContacts, string]> = {
  email: ['email', 'This service has no mail server set up: e-mail alerts will not be sent'],
  sms: ['phoneNumber', 'This service has no SMS gateway set up: SMS alerts will not be sent'],
  telegram: ['telegramBotToken', 'This service cannot reach a Telegram Bot API: Telegram alerts will not be sent'],
};

// The service's own checks before it calls the Bot API: the token is part of the request path.
const BOT_TOKEN = /^\d+:[\w-]+$/;
const CHAT_ID = /^(@[\w-]+|-?\d+)$/;

/** Whether the service would send with this Telegram pair (both given); it stores any pair but refuses to send. */
export const telegramProblems = (token: string, chatId: string): Partial<Record<keyof AlertContacts, string>> =>
  token && chatId
    ? {
        ...(!BOT_TOKEN.test(token) && { telegramBotToken: 'This is not a bot token (123456:ABC-DEF…): Telegram alerts will not be sent' }),
        ...(!CHAT_ID.test(chatId) && { telegramChatId: 'This is neither a chat number nor an @channel name: Telegram alerts will not be sent' }),
      }
    : {};

/**
 * The warning beside each contact field: its channel is one the service says it cannot use (nothing when the service
 * does not say), or the Telegram values are of a form the service will not send with.
 */
export function contactWarnings(contacts: Partial<AlertContacts>, capabilities: Capability[] | null): Partial<Record<keyof AlertContacts, string>> {
  const warnings = telegramProblems(String(contacts.telegramBotToken ?? ''), String(contacts.telegramChatId ?? ''));
  for (const { channel, usable } of capabilities ?? []) {
    const [member, text] = UNUSABLE[channel] ?? [];
    if (!usable && member) warnings[member] = text;
  }
  return warnings;
}
