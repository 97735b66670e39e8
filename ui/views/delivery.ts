import { isRecord, textOf } from '../service/jsonRecord';
import { cellText, fieldOf } from './cellText';
import { instantOf } from './timestampText';

/** An alert's `Delivery`: how its message fared on its channel. `nextAttempt` comes from services that plan retries. */
export interface Delivery {
  state: string;
  at?: string;
  reason?: string;
  nextAttempt?: string;
}

/** Which way a delivery leans: through, on its way, stuck, or a state this console does not know. */
export type DeliveryTone = 'done' | 'waiting' | 'failed' | 'other';

/** The `Delivery` member of an alert; null when a service does not send one (or sends no state). */
export function deliveryOf(alert: unknown): Delivery | null {
  const d = fieldOf(alert, 'Delivery');
  if (!isRecord(d) || typeof d.state !== 'string') return null;
  return { state: d.state, at: textOf(d.at), reason: textOf(d.reason), nextAttempt: textOf(d.nextAttempt) };
}

const TONES: Record<string, DeliveryTone> = { sent: 'done', queued: 'waiting', sending: 'waiting', 'not sent': 'waiting', failed: 'failed' };

export const deliveryTone = (d: Delivery): DeliveryTone => TONES[d.state] ?? 'other';

/**
 * A try that did not get through: failed for good, or queued again after a failed try (the service keeps that
 * try's reason on the queued row).
 */
export const isFailedTry = (d: Delivery) => d.state === 'failed' || (d.state === 'queued' && d.reason !== undefined);

/** "Delivered", "Queued", … : a known state in words, else the state as received. */
const STATE_WORDS: Record<string, string> = { sent: 'Delivered', queued: 'Queued', sending: 'Sending', 'not sent': 'Not sent', failed: 'Failed' };
const stateWords = (d: Delivery) => STATE_WORDS[d.state] ?? d.state;

/** The time of a member when it reads as one, through `time`; never a text that is not a time. */
const timeOf = (iso: string | undefined, time: (instant: Date, iso: string) => string) => {
  const instant = instantOf(iso);
  return instant && time(instant, iso!);
};

/** The row's short form: the state with its next try (queued) or its reason (failed). */
export function deliveryRowText(d: Delivery, time: (instant: Date) => string): string {
  const next = timeOf(d.nextAttempt, time);
  if (d.state === 'queued' && next) return `Queued · next try ${next}`;
  if (d.state === 'failed' && d.reason) return `Failed: ${d.reason}`;
  return stateWords(d);
}

/**
 * The whole delivery in words, for the details and the export: when it ended or is tried next, and why a try failed.
 * `time` writes a time (local for the details, as received for the file).
 */
export function deliveryWords(d: Delivery, time: (instant: Date, iso: string) => string): string {
  const at = timeOf(d.at, time);
  const next = timeOf(d.nextAttempt, time);
  let words = stateWords(d);
  if (at) words += ` at ${at}`;
  if (next) words += `, next try at ${next}`;
  if (d.reason) words += d.state === 'failed' ? `: ${d.reason}` : `; ${d.state === 'queued' ? 'the last try failed' : 'reason'}: ${d.reason}`;
  return words;
}

/** The export's column: the words with times as the service sent them; empty without a `Delivery`. */
export const deliveryCsv = (alert: unknown) => {
  const d = deliveryOf(alert);
  return d ? deliveryWords(d, (_, iso) => iso) : '';
};

/** The channel an alert went out on, as the key its deliveries are grouped by. */
export const channelKey = (alert: unknown) => cellText(fieldOf(alert, 'Channel')).trim().toLowerCase();
