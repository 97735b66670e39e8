import { fieldOf } from './cellText';
import { localDay } from './datePicks';
import { instantOf } from './timestampText';

export const WINDOW_MS = 5 * 60_000;

/** The five minutes up to an anomaly, and the dates that hold them whether the service reads days in UTC or local time. */
export interface AnomalyWindow {
  from: number;
  to: number;
  startDate: string;
  endDate: string;
}

const utcDay = (ms: number) => new Date(ms).toISOString().slice(0, 10);

/** `after` reaches past the timestamp: an event's or alert's anomalies may come a little after it. */
export function anomalyWindow(timestamp: unknown, after = 0): AnomalyWindow | null {
  const at = instantOf(timestamp)?.getTime();
  if (at === undefined) return null;
  const from = at - WINDOW_MS;
  const to = at + after;
  const days = [utcDay(from), localDay(new Date(from)), utcDay(to), localDay(new Date(to))].sort();
  return { from, to, startDate: days[0], endDate: days[3] };
}

/** Whether the record's time member names an instant from `from` to `to`, ends included. */
function timeWithin(record: unknown, name: string, from: number, to: number): boolean {
  const at = instantOf(fieldOf(record, name))?.getTime();
  return at !== undefined && at >= from && at <= to;
}

const sameText = (a: unknown, b: unknown) => typeof a === 'string' && typeof b === 'string' && a.toLowerCase() === b.toLowerCase();

/** A record of the host within the window, ends included; anomalies name their fields in lower case. */
export function isEventInWindow(event: unknown, hostname: unknown, window: AnomalyWindow, [time, host] = ['Timestamp', 'Hostname']): boolean {
  return timeWithin(event, time, window.from, window.to) && sameText(fieldOf(event, host), hostname);
}

/** An alert naming the anomaly: its host and type, raised at the anomaly or in the five minutes after it. */
export function isAlertFor(alert: unknown, anomaly: unknown, window: AnomalyWindow): boolean {
  return (
    timeWithin(alert, 'Timestamp', window.to, window.to + WINDOW_MS) &&
    sameText(fieldOf(alert, 'Hostname'), fieldOf(anomaly, 'hostname')) &&
    sameText(fieldOf(alert, 'Type'), fieldOf(anomaly, 'type'))
  );
}
