export const INVALID_EMAIL_MESSAGE = 'Invalid email format';
export const INVALID_PHONE_MESSAGE = 'Phone must be E.164 (+15551234567)';
export const TELEGRAM_PAIR_MESSAGE = 'Telegram Bot Token and Chat ID must both be provided.';

// Deliberately loose and unanchored: the e-mail field's own check has already run by the time this does.
const EMAIL_PATTERN = /\S+@\S+\.\S+/;
const PHONE_PATTERN = /^\+\d{8,15}$/;

function isEmpty(value: unknown): boolean {
  return value === undefined || value === null || value === '';
}

export function isAcceptableEmail(value: unknown): boolean {
  return isEmpty(value) || EMAIL_PATTERN.test(String(value));
}

export function isAcceptablePhone(value: unknown): boolean {
  return isEmpty(value) || PHONE_PATTERN.test(String(value));
}

/** Contacts as the configuration form holds them; any may be missing after a save answer without it. */
export interface EditedContacts {
  email?: unknown;
  phoneNumber?: unknown;
  telegramBotToken?: unknown;
  telegramChatId?: unknown;
}

/** The first check the contacts fail, as the text to show, or null when they may be saved. */
export function firstContactProblem(contacts: EditedContacts): string | null {
  if (!isAcceptableEmail(contacts.email)) return INVALID_EMAIL_MESSAGE;
  if (!isAcceptablePhone(contacts.phoneNumber)) return INVALID_PHONE_MESSAGE;
  // Not trimmed: a single blank counts as a value here.
  if (isEmpty(contacts.telegramBotToken) !== isEmpty(contacts.telegramChatId)) return TELEGRAM_PAIR_MESSAGE;
  return null;
}
