import { isRecord, textOf } from './jsonRecord';
import { serviceUrl } from './serviceAddress';

/** Whether something the service does is working, by how it names its state; other names are shown as they are. */
export type Health = 'ok' | 'failing' | 'unknown';

const WORKING = /^(reading|watching|scanning|starting|running|ok)$/i;
const BROKEN = /fail|error|missing|denied|no access|stopped|unreadable|unavailable/i;

export const healthOf = (state: string): Health => (WORKING.test(state) ? 'ok' : BROKEN.test(state) ? 'failing' : 'unknown');

/** One place a source reads: a journal, or a folder under the file watcher. */
export interface WatchedPlace {
  name: string;
  state: string;
  health: Health;
  /** Why it is not read, when the service says. */
  reason?: string;
}

/** One source and the folders it watches (none for a journal). */
export interface WatchedSource extends WatchedPlace {
  roots: WatchedPlace[];
}

/** The health of one alert channel, from the service or derived from the deliveries of its alerts. */
export interface ChannelHealth {
  channel: string;
  state: 'ok' | 'failing';
  since?: string;
  /** Derived: no delivery that got through is known, so the trouble may be older than `since`. */
  orEarlier?: boolean;
  reason?: string;
}

/** Whether the service has what it needs to send on a channel at all (a mail server, an SMS gateway, a Bot API). */
export interface Capability {
  channel: string;
  usable: boolean;
}

/** What the service says of itself; null where it does not say (an older service, or one that could not be read). */
export interface ServiceStatus {
  sources: WatchedSource[] | null;
  channels: ChannelHealth[] | null;
  capabilities: Capability[] | null;
}

export const SAYS_NOTHING: ServiceStatus = { sources: null, channels: null, capabilities: null };

function place(value: Record<string, unknown>, name: unknown, reason: unknown): WatchedPlace {
  const state = textOf(value.state) ?? 'unknown';
  return { name: textOf(name) ?? '?', state, health: healthOf(state), reason: textOf(reason) };
}

/**
 * `sources`: each `{name, state}`, a file watcher's `roots` as `{path, state}`, and why it fails as `reason` or the
 * last of its `problems`. Anything else in an entry is not read.
 */
export function readSources(body: unknown): WatchedSource[] | null {
  if (!isRecord(body) || !Array.isArray(body.sources)) return null;
  return body.sources.filter(isRecord).map((s) => ({
    ...place(s, s.name, s.reason ?? (Array.isArray(s.problems) ? s.problems.at(-1) : undefined)),
    roots: (Array.isArray(s.roots) ? s.roots.filter(isRecord) : []).map((r) => place(r, r.path, r.reason)),
  }));
}

/**
 * `channels`, optional: `[{"channel": "email" | "sms" | "telegram", "state": "ok" | "failing", "since"?: ISO time,
 * "reason"?: text}]`, one entry a channel with contacts on record. When present it is taken over what the console
 * derives from the alerts' deliveries; entries without a channel or with another state are not read.
 */
export function readChannels(body: unknown): ChannelHealth[] | null {
  if (!isRecord(body) || !Array.isArray(body.channels)) return null;
  return body.channels
    .filter((c): c is Record<string, unknown> => isRecord(c) && !!textOf(c.channel) && (c.state === 'ok' || c.state === 'failing'))
    .map((c) => ({ channel: c.channel as string, state: c.state as ChannelHealth['state'], since: textOf(c.since), reason: textOf(c.reason) }));
}

/** `capabilities`, optional: `[{"channel", "usable": boolean, "reason"?}]`; entries of another shape are not read. */
export function readCapabilities(body: unknown): Capability[] | null {
  if (!isRecord(body) || !Array.isArray(body.capabilities)) return null;
  return body.capabilities
    .filter((c): c is Record<string, unknown> => isRecord(c) && !!textOf(c.channel) && typeof c.usable === 'boolean')
    .map((c) => ({ channel: c.channel as string, usable: c.usable as boolean }));
}

const listeners = new Set<() => void>();
let latest = SAYS_NOTHING;
let timer: ReturnType<typeof setInterval> | undefined;

export const STATUS_POLL_MS = 15_000;

export const serviceStatus = () => latest;

/**
 * GET /api/status. Not through the connection state: it is an extra that an older service lacks, and the banner
 * follows the requests every service answers. A refusal, an error status or an answer that is no JSON says nothing.
 */
async function readStatus() {
  let next = SAYS_NOTHING;
  try {
    const response = await fetch(serviceUrl('/status'));
    const body: unknown = response.ok ? await response.json() : null;
    next = { sources: readSources(body), channels: readChannels(body), capabilities: readCapabilities(body) };
  } catch {
    // Unreachable or unreadable: nothing is said.
  }
  if (!listeners.size || JSON.stringify(next) === JSON.stringify(latest)) return;
  latest = next;
  listeners.forEach((listener) => listener());
}

/** Calls `listener` when the status changes; the service is asked while anyone listens. Returns the unsubscribe call. */
export function watchStatus(listener: () => void) {
  listeners.add(listener);
  if (!timer) {
    void readStatus();
    timer = setInterval(readStatus, STATUS_POLL_MS);
  }
  return () => {
    listeners.delete(listener);
    if (listeners.size) return;
    clearInterval(timer);
    timer = undefined;
    latest = SAYS_NOTHING;
  };
}
