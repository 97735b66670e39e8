import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { listen } from '../shell/listen';
import { useLatest } from './useLatest';
import { outageSince, watchConnection } from '../service/connection';
import { fetchPage, type PagedResult } from '../service/pagedResult';
import { SERVICE_BASE_URL } from '../service/serviceAddress';
import { formatTimeOfDay } from './timestampText';
import { fieldOf } from './cellText';
import type { LiveTableConfig } from './LiveTableConfig';
import { initialTableQuery, toPagedQuery, type TableQuery } from './tableQuery';

/**
 * Which rows of an answer were not on the table before it, for the same query (a new page or filter is not
 * news). The flag alternates with every answer so the mark's animation starts again on a row kept by position.
 */
export function useFreshRows(rows: readonly unknown[], query: TableQuery, idField: string) {
  const last = useRef({ rows, query, fresh: [] as boolean[], flip: false });
  const prev = last.current;
  if (prev.rows !== rows) {
    const before = prev.query === query && prev.rows.length > 0 ? new Set(prev.rows.map((r) => fieldOf(r, idField))) : null;
    last.current = { rows, query, fresh: rows.map((r) => !!before && !before.has(fieldOf(r, idField))), flip: !prev.flip };
  }
  return last.current;
}

/** Calls `read` now and every `periodMs`; returns the call that stops it. */
function pollEvery(read: () => void, periodMs: number) {
  read();
  const timer = setInterval(read, periodMs);
  return () => clearInterval(timer);
}

/** The first page of one item of a query, every `periodMs` while `on`: its total is the count, its item the newest. */
export function useLightPoll(endpoint: string, query: TableQuery, periodMs: number, on: boolean, take: (answer: PagedResult) => void) {
  const latest = useLatest(take);
  useLayoutEffect(() => {
    if (!on) return;
    return pollEvery(() => fetchPage(endpoint, toPagedQuery({ ...query, page: 1 }, 1)).then((a) => latest.current(a), () => {}), periodMs);
  }, [endpoint, query, periodMs, on, latest]);
}

/** While paused, how many rows the query has gained over the total on screen. */
export function useArrivedWhilePaused(config: LiveTableConfig, query: TableQuery, paused: boolean, shownTotal: number): number {
  const [total, setTotal] = useState<number | null>(null);
  useLayoutEffect(() => setTotal(null), [paused]);
  useLightPoll(config.endpoint, query, config.pollPeriodMs, paused, (a) => setTotal(a.totalCount));
  return paused && total !== null ? Math.max(0, total - shownTotal) : 0;
}

/** A record the view of `endpoint` opens in its details when shown (a clicked notification asks for one). */
let pendingOpen: { endpoint: string; record: unknown } | null = null;

export function requestOpen(endpoint: string, record: unknown) {
  pendingOpen = { endpoint, record };
  dispatchEvent(new Event('quellwatch-open'));
}

/** `open` must be stable (a state setter). */
export function useOpenRequests(endpoint: string, open: (opened: { record: unknown }) => void) {
  useLayoutEffect(() => {
    const take = () => {
      if (pendingOpen?.endpoint !== endpoint) return;
      open({ record: pendingOpen.record });
      pendingOpen = null;
    };
    take();
    return listen('quellwatch-open', take);
  }, [endpoint, open]);
}

export interface WatchedList {
  key: string;
  config: LiveTableConfig;
  /** "anomaly": one record, for the notification's title. */
  one: string;
  /** What a notification says of the newest record. */
  body: (record: unknown) => string;
}

/**
 * How many records each list has gained since its tab was last shown, from one light request per list at the
 * list's own period; with notifications on, new records are announced, and a click opens the newest.
 */
export function useNewActivity(lists: readonly WatchedList[], shown: string, notify: boolean, show: (key: string) => void) {
  const totals = useRef<Record<string, { seen: number; now: number }>>({});
  const [, render] = useState(0);
  const state = useLatest({ shown, notify, show });
  useLayoutEffect(() => {
    const stops = lists.map(({ key, config, one, body }) => {
      const read = () =>
        fetchPage(config.endpoint, toPagedQuery(initialTableQuery(config), 1)).then(({ totalCount, items }) => {
          const was = totals.current[key];
          const gained = was ? totalCount - was.now : 0;
          if (gained > 0 && items.length > 0 && state.current.notify && Notification.permission === 'granted') {
            const note = new Notification(gained > 1 ? `${gained} new ${config.recordsName}` : `New ${one}`, { body: body(items[0]) });
            note.onclick = () => {
              focus();
              state.current.show(key);
              requestOpen(config.endpoint, items[0]);
            };
          }
          totals.current[key] = { seen: !was || state.current.shown === key ? totalCount : Math.min(was.seen, totalCount), now: totalCount };
          render((n) => n + 1);
        }, () => {});
      return pollEvery(read, config.pollPeriodMs);
    });
    return () => stops.forEach((stop) => stop());
  }, [lists, state]);
  // The shown tab is seen.
  const current = totals.current[shown];
  if (current) current.seen = current.now;
  return (key: string) => (totals.current[key] ? totals.current[key].now - totals.current[key].seen : 0);
}

/** With notifications on, a service that stops answering is announced, once an outage, in the banner's words. */
export function useOutageNotification(notify: boolean) {
  useLayoutEffect(() => {
    if (!notify) return;
    return watchConnection(() => {
      const since = outageSince();
      if (!since || Notification.permission !== 'granted') return;
      new Notification('Quellwatch service not answering', {
        body: `The Quellwatch service at ${SERVICE_BASE_URL} has not answered since ${formatTimeOfDay(since)}.`,
      }).onclick = () => focus();
    });
  }, [notify]);
}
