import { serviceFetch } from './connection';
import { serviceUrl } from './serviceAddress';

const CONFIGURATION_PATH = '/configuration';

/** The four alert contacts as the user edits them. */
export interface AlertContacts {
  email: string;
  phoneNumber: string;
  telegramBotToken: string;
  telegramChatId: string;
}

/**
 * The stored configuration as a screen holds it: an open object keeping every member the service sent,
 * with the contacts under lower-camel names and the read-only thresholds.
 */
export interface ConfigurationRecord extends Partial<AlertContacts> {
  maxFailedLogins?: unknown;
  maxFileDeletes?: unknown;
  maxFileCreates?: unknown;
  maxFileModifies?: unknown;
  [member: string]: unknown;
}

const CONTACTS: ReadonlyArray<keyof AlertContacts> = ['email', 'phoneNumber', 'telegramBotToken', 'telegramChatId'];

/** A contact of a GET answer: the capitalised member when present and not null, else the lower-camel one, else "". */
export function readContact(answer: Record<string, unknown>, lowerCamel: keyof AlertContacts): unknown {
  return answer[lowerCamel[0].toUpperCase() + lowerCamel.slice(1)] ?? answer[lowerCamel] ?? '';
}

/** The record after a load: the answer untouched but for the four contacts, set anew from either casing. */
export function normaliseLoadedRecord(answer: Record<string, unknown>): ConfigurationRecord {
  const record: ConfigurationRecord = { ...answer };
  for (const lowerCamel of CONTACTS) record[lowerCamel] = readContact(answer, lowerCamel) as string;
  return record;
}

export function getConfiguration(): Promise<Response> {
  return serviceFetch(serviceUrl(CONFIGURATION_PATH));
}

// Only the contacts are sent (thresholds are the service's own), each call with its members in its own order. Members
// are sent as held (a number stays a number); one the record lacks goes out as empty text.
const inOrder = (c: Partial<Record<keyof AlertContacts, unknown>>, order: ReadonlyArray<keyof AlertContacts>) =>
  Object.fromEntries(order.map((name) => [name, c[name] ?? '']));

/** First-run save: members in the order the service's create call expects. */
export function postConfiguration(c: AlertContacts): Promise<Response> {
  return sendJson('POST', inOrder(c, ['phoneNumber', 'email', 'telegramBotToken', 'telegramChatId']));
}

/** Later edits, in the update call's order. */
export function putConfiguration(c: ConfigurationRecord): Promise<Response> {
  return sendJson('PUT', inOrder(c, CONTACTS));
}

function sendJson(method: 'POST' | 'PUT', body: Record<string, unknown>): Promise<Response> {
  return serviceFetch(serviceUrl(CONFIGURATION_PATH), {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
}
