import { useLayoutEffect, useState } from 'preact/hooks';
import { fetchPage } from '../service/pagedResult';
import { anomalyWindow, isAlertFor, isEventInWindow, WINDOW_MS, type AnomalyWindow } from './anomalyWindow';
import { cellText, fieldOf } from './cellText';
import { countText } from './countText';
import { normaliseEventTimestamp } from './normaliseEventTimestamp';
import { toPagedQuery } from './tableQuery';
import { formatTimestamp } from './timestampText';
import { PlainButton } from '../theme/Button';

const PAGE_SIZE = 100;
// A host's day can hold many events after the anomaly; the walk back stops here.
const MOST_PAGES = 20;

const iso = (ms: number) => new Date(ms).toISOString();

// The day filters every service knows, and the exact range and host for one that knows those too; what comes back
// is filtered here all the same.
const listQuery = (page: number, search: string, w: AnomalyWindow, [from, to] = [w.from, w.to]) => ({
  ...toPagedQuery({ page, search, startDate: w.startDate, endDate: w.endDate, sortBy: 'timestamp' }, PAGE_SIZE),
  from: iso(from),
  to: iso(to),
  hostname: search,
});

function readEvent(item: unknown): unknown {
  try {
    return normaliseEventTimestamp(item);
  } catch {
    return null;
  }
}

/** Found records, and how many the service counted when that is more than were fetched. */
type Some = unknown[] & { of?: number };

/**
 * The host's events in the window, newest first, page after page until one reaches back past it. A service that
 * applied the range sent only such events: its count is then the window's, and the list says when it shows fewer.
 */
async function eventsBefore(hostname: string, w: AnomalyWindow): Promise<Some> {
  const found: Some = [];
  let ranged = true;
  for (let page = 1; page <= MOST_PAGES; page++) {
    const answer = await fetchPage('/events', listQuery(page, hostname, w));
    const events = answer.items.map(readEvent);
    const inside = events.filter((e) => isEventInWindow(e, hostname, w));
    found.push(...inside);
    ranged &&= inside.length === events.length;
    if (ranged && answer.totalCount > found.length) found.of = answer.totalCount;
    const oldest = new Date(cellText(fieldOf(events.at(-1), 'Timestamp'))).getTime();
    if (events.length === 0 || page * PAGE_SIZE >= answer.totalCount || oldest < w.from) break;
  }
  if (!ranged || found.of! <= found.length) delete found.of;
  return found;
}

async function alertsFor(anomaly: unknown, w: AnomalyWindow): Promise<unknown[]> {
  const answer = await fetchPage('/alerts', listQuery(1, cellText(fieldOf(anomaly, 'hostname')), w, [w.to, w.to + WINDOW_MS]));
  return answer.items.filter((a) => isAlertFor(a, anomaly, w));
}

type Found = Some | 'loading' | 'failed';

export type RecordKind = 'event' | 'alert' | 'anomaly';
/** Opens a related record in the details in place of the one shown. */
export type OpenRecord = (record: unknown, kind: RecordKind) => void;

interface RelatedListProps {
  title: string;
  found: Found;
  kind: RecordKind;
  open: OpenRecord;
  line: (item: unknown) => string;
}

function RelatedList({ title, found, kind, open, line }: RelatedListProps) {
  return (
    <section>
      <h4 class="mb-1 font-semibold text-gray-700">{title}</h4>
      {found === 'loading' ? (
        <p class="text-gray-500">Loading…</p>
      ) : found === 'failed' ? (
        <p class="text-red-600">Could not load them from the service.</p>
      ) : found.length === 0 ? (
        <p class="text-gray-500">None.</p>
      ) : (
        <ul class="flex flex-col gap-1">
          {found.of && <li class="text-gray-500">The first {countText(found.length)} of {countText(found.of)}:</li>}
          {found.map((item, i) => (
            <li key={i}>
              <PlainButton class="w-full rounded px-1 text-left break-words text-blue-700 hover:bg-blue-50" onClick={() => open(item, kind)}>
                {line(item)}
              </PlainButton>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

const lineOf = (item: unknown, ...names: string[]) =>
  [formatTimestamp(fieldOf(item, names[0])), ...names.slice(1).map((n) => cellText(fieldOf(item, n)))].filter((t) => t !== '').join(' · ');

/** Fetches once per record; each loader settles to its list or to 'failed', and none after the record is left. */
function useFound(record: unknown, [time, after]: [string, number], loaders: ReadonlyArray<(w: AnomalyWindow) => Promise<unknown[]>>): Found[] {
  const [found, setFound] = useState<Found[]>(() => loaders.map(() => 'loading'));
  useLayoutEffect(() => {
    const w = anomalyWindow(fieldOf(record, time), after);
    let open = true;
    loaders.forEach((load, i) => {
      const set = (f: Found) => open && setFound((all) => all.map((old, j) => (j === i ? f : old)));
      set(w ? 'loading' : []);
      if (w) load(w).then(set, () => set('failed'));
    });
    return () => {
      open = false;
    };
    // The loaders are fixed per component.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [record]);
  return found;
}

interface RelatedProps {
  record: unknown;
  open: OpenRecord;
}

/** The anomaly's host's events in the five minutes up to it, and the alerts raised for it; fetched once, on opening. */
export function AnomalyContext({ record, open }: RelatedProps) {
  const [events, alerts] = useFound(record, ['timestamp', 0], [(w) => eventsBefore(cellText(fieldOf(record, 'hostname')), w), (w) => alertsFor(record, w)]);
  return (
    <>
      <RelatedList title="Events of this host in the 5 minutes up to it" found={events} kind="event" open={open} line={(e) => lineOf(e, 'Timestamp', 'Type', 'Severity', 'Message')} />
      <RelatedList title="Alerts raised for it" found={alerts} kind="alert" open={open} line={(a) => lineOf(a, 'Timestamp', 'Channel', 'Message')} />
    </>
  );
}

/** From an event or an alert: the anomalies of its host within five minutes either side of it. */
export function HostAnomalies({ record, open }: RelatedProps) {
  const [anomalies] = useFound(
    record,
    ['Timestamp', WINDOW_MS],
    [
      async (w) => {
        const host = fieldOf(record, 'Hostname');
        const answer = await fetchPage('/anomalies', listQuery(1, cellText(host), w));
        return answer.items.filter((a) => isEventInWindow(a, host, w, ['timestamp', 'hostname']));
      },
    ],
  );
  return <RelatedList title="Anomalies of this host within 5 minutes" found={anomalies} kind="anomaly" open={open} line={(a) => lineOf(a, 'timestamp', 'type', 'description')} />;
}
