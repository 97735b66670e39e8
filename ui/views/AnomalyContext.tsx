import { useLayoutEffect, useState } from 'preact/hooks';
import { fetchPage } from '../service/pagedResult';
import { anomalyWindow, isAlertFor, isEventInWindow, type AnomalyWindow } from './anomalyWindow';
import { cellText, fieldOf } from './cellText';
import { normaliseEventTimestamp } from './normaliseEventTimestamp';
import { toPagedQuery } from './tableQuery';
import { formatTimestamp } from './timestampText';

const PAGE_SIZE = 100;
// A host's day can hold many events after the anomaly; the walk back stops here.
const MOST_PAGES = 20;

const listQuery = (page: number, search: string, w: AnomalyWindow) =>
  toPagedQuery({ page, search, startDate: w.startDate, endDate: w.endDate, sortBy: 'timestamp' }, PAGE_SIZE);

function readEvent(item: unknown): unknown {
  try {
    return normaliseEventTimestamp(item);
  } catch {
    return null;
  }
}

/** The host's events of the anomaly's days, newest first, page after page until one reaches back past the window. */
async function eventsBefore(hostname: string, w: AnomalyWindow): Promise<unknown[]> {
  const found: unknown[] = [];
  for (let page = 1; page <= MOST_PAGES; page++) {
    const answer = await fetchPage('/events', listQuery(page, hostname, w));
    const events = answer.items.map(readEvent);
    found.push(...events.filter((e) => isEventInWindow(e, hostname, w)));
    const oldest = new Date(cellText(fieldOf(events.at(-1), 'Timestamp'))).getTime();
    if (events.length === 0 || page * PAGE_SIZE >= answer.totalCount || oldest < w.from) break;
  }
  return found;
}

async function alertsFor(anomaly: unknown, w: AnomalyWindow): Promise<unknown[]> {
  const answer = await fetchPage('/alerts', listQuery(1, cellText(fieldOf(anomaly, 'hostname')), w));
  return answer.items.filter((a) => isAlertFor(a, anomaly, w));
}

type Found = unknown[] | 'loading' | 'failed';

function RelatedList({ title, found, none, line }: { title: string; found: Found; none: string; line: (item: unknown) => string }) {
  return (
    <section>
      <h4 class="mb-1 font-semibold text-gray-700">{title}</h4>
      {found === 'loading' ? (
        <p class="text-gray-500">Loading…</p>
      ) : found === 'failed' ? (
        <p class="text-red-600">Could not load them from the service.</p>
      ) : found.length === 0 ? (
        <p class="text-gray-500">{none}</p>
      ) : (
        <ul class="flex flex-col gap-1">
          {found.map((item, i) => (
            <li key={i} class="break-words">
              {line(item)}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

const lineOf = (item: unknown, ...names: string[]) =>
  [formatTimestamp(fieldOf(item, 'Timestamp')), ...names.map((n) => cellText(fieldOf(item, n)))].filter((t) => t !== '').join(' · ');

/** The anomaly's host's events in the five minutes up to it, and the alerts raised for it; fetched once, on opening. */
export function AnomalyContext({ record }: { record: unknown }) {
  const [events, setEvents] = useState<Found>('loading');
  const [alerts, setAlerts] = useState<Found>('loading');
  useLayoutEffect(() => {
    const w = anomalyWindow(fieldOf(record, 'timestamp'));
    if (!w) {
      setEvents([]);
      setAlerts([]);
      return;
    }
    let open = true;
    const settle = (set: (found: Found) => void) => [(found: unknown[]) => open && set(found), () => open && set('failed')] as const;
    eventsBefore(cellText(fieldOf(record, 'hostname')), w).then(...settle(setEvents));
    alertsFor(record, w).then(...settle(setAlerts));
    return () => {
      open = false;
    };
  }, [record]);
  return (
    <>
      <RelatedList title="Events of this host in the 5 minutes up to it" found={events} none="None." line={(e) => lineOf(e, 'Type', 'Severity', 'Message')} />
      <RelatedList title="Alerts raised for it" found={alerts} none="None." line={(a) => lineOf(a, 'Channel', 'Message')} />
    </>
  );
}
