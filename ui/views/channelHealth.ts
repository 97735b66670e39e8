import { observePages } from '../service/pagedResult';
import type { ChannelHealth } from '../service/serviceStatus';
import { cellText, fieldOf } from './cellText';
import { channelKey, deliveryOf, isFailedTry } from './delivery';
import { instantOf } from './timestampText';

const timeOf = (alert: unknown) => instantOf(fieldOf(alert, 'Timestamp'))?.getTime() ?? -Infinity;

/** Sorted by time, each alert's time read once: a sort asks for it many times. */
const byTime = <T,>(entries: readonly T[], alertOf: (entry: T) => unknown, sign: 1 | -1) =>
  entries
    .map((entry) => [timeOf(alertOf(entry)), entry] as const)
    .sort(([a], [b]) => sign * (a - b))
    .map(([, entry]) => entry);

/**
 * Each channel's health from its alerts' deliveries, newest first: failing when the newest try that ended did not get
 * through, since the oldest failed try after the last delivery that did (or the oldest known, "or earlier", when none
 * did), with the newest failure's reason. Alerts still waiting for a first try do not count either way.
 */
export function channelHealthOf(alerts: readonly unknown[]): ChannelHealth[] {
  const channels = new Map<string, ChannelHealth>();
  const settled = new Set<string>();
  for (const alert of byTime(alerts, (a) => a, -1)) {
    const d = deliveryOf(alert);
    const key = channelKey(alert);
    if (!d || !key) continue;
    let health = channels.get(key);
    if (!health) channels.set(key, (health = { channel: cellText(fieldOf(alert, 'Channel')).trim(), state: 'ok' }));
    if (settled.has(key)) continue;
    if (d.state === 'sent') {
      settled.add(key);
      health.orEarlier = undefined;
    } else if (isFailedTry(d)) {
      if (health.state === 'ok') Object.assign(health, { state: 'failing', reason: d.reason, orEarlier: true });
      health.since = d.at ?? cellText(fieldOf(alert, 'Timestamp'));
    }
  }
  return [...channels.values()];
}

/** The most alerts remembered: the newest, enough to hold a channel's recent tries. */
const MOST_KNOWN = 500;
const known = new Map<string, unknown>();
let health: ChannelHealth[] = [];
const listeners = new Set<() => void>();

/** Every page of alerts the console reads (tables, counts, export, related records) feeds what is known, by id. */
export function noteAlerts(items: readonly unknown[]) {
  for (const alert of items) {
    const id = cellText(fieldOf(alert, 'Id'));
    if (id && deliveryOf(alert)) known.set(id, alert);
  }
  if (known.size > MOST_KNOWN) {
    const oldest = byTime([...known], ([, a]) => a, 1);
    oldest.slice(0, known.size - MOST_KNOWN).forEach(([id]) => known.delete(id));
  }
  const next = channelHealthOf([...known.values()]);
  if (JSON.stringify(next) === JSON.stringify(health)) return;
  health = next;
  listeners.forEach((listener) => listener());
}

observePages((endpoint, page) => endpoint === '/alerts' && noteAlerts(page.items));

export const derivedChannelHealth = () => health;

/** Calls `listener` when the derived health changes; returns the unsubscribe call. */
export function watchDerivedHealth(listener: () => void) {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
