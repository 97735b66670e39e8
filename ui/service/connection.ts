/**
 * Whether the service answers, for the whole window: the outcome of the latest request sent that has settled
 * (an older request that fails late says nothing). Only failing to reach it counts; any HTTP answer is an answer.
 */
let sent = 0;
let settled = 0;
let downSince: Date | null = null;
const listeners = new Set<() => void>();
const retries = new Set<() => void>();

export const outageSince = () => downSince;

/** Calls `listener` whenever the service starts or stops answering; returns the unsubscribe call. */
export function watchConnection(listener: () => void) {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/** What a screen redoes when the user asks to retry now; returns the unsubscribe call. */
export function onRetry(retry: () => void) {
  retries.add(retry);
  return () => void retries.delete(retry);
}

export const retryNow = () => retries.forEach((retry) => retry());

export function noteOutcome(serial: number, answered: boolean, now = new Date()): void {
  if (serial <= settled) return;
  settled = serial;
  const before = downSince;
  downSince = answered ? null : (downSince ?? now);
  if (before !== downSince) listeners.forEach((listener) => listener());
}

/** fetch on the service, noting whether it was reached. */
export async function serviceFetch(url: string, init?: RequestInit): Promise<Response> {
  const serial = ++sent;
  try {
    const response = await fetch(url, init);
    noteOutcome(serial, true);
    return response;
  } catch (failure) {
    noteOutcome(serial, false);
    throw failure;
  }
}
