import { useCallback, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { onRetry } from '../service/connection';
import { fetchPage } from '../service/pagedResult';
import type { LiveTableConfig } from './LiveTableConfig';
import { decideAnswer, failureCounts } from './answerDecision';
import { INITIAL_LIVE_STATE, nextLiveState, type LiveEvent, type LiveState } from './liveStatus';
import { initialTableQuery, sameTableQuery, toPagedQuery, type TableQuery } from './tableQuery';

export interface LiveTableState {
  query: TableQuery;
  rows: readonly unknown[];
  totalCount: number;
  loading: boolean;
  lastUpdated: Date | null;
  live: LiveState;
}

export interface LiveTable extends LiveTableState {
  /** Filter changes always go back to page 1 in the same step. */
  changeFilter: (change: Partial<Omit<TableQuery, 'page'>>) => void;
  goToPage: (page: number) => void;
  refreshNow: () => void;
  /** Pause stops the timer; Resume fetches once and starts it afresh. */
  togglePause: () => void;
}

/**
 * The poll road of a live table: one fetch and a fresh timer on every change of page or filters,
 * a fetch on every tick and on Refresh Now. Requests are never cancelled; an answer to a query that
 * has since changed, or older than the answer shown, is dropped, so a slow old answer cannot replace
 * newer rows. "Last updated" moves only when an answer was applied or the page pulled back.
 */
export function usePagedLiveTable(config: LiveTableConfig): LiveTable {
  const [query, setQuery] = useState(() => initialTableQuery(config));
  const [rows, setRows] = useState<readonly unknown[]>([]);
  const [totalCount, setTotalCount] = useState(0);
  const [loading, setLoading] = useState(config.loadingAtFirst);
  const [lastUpdated, setLastUpdated] = useState<Date | null>(null);
  const [live, setLive] = useState(INITIAL_LIVE_STATE);
  const note = useCallback((event: LiveEvent) => setLive((state) => nextLiveState(state, event)), []);
  // The query as last changed, read synchronously when an answer arrives (state may not have rendered yet).
  const currentQuery = useRef(query);
  // Requests are numbered as they are sent; only an outcome newer than the last applied answer counts.
  const lastSerial = useRef(0);
  const appliedSerial = useRef(0);
  const shown = useRef(true);

  const changeQuery = useCallback((change: Partial<TableQuery>) => {
    const next = { ...currentQuery.current, ...change };
    if (sameTableQuery(next, currentQuery.current)) return;
    currentQuery.current = next;
    setQuery(next);
  }, []);

  const fetchOnce = useCallback(
    (query: TableQuery) => {
      setLoading(true);
      const sent = { query, serial: ++lastSerial.current };
      const now = () => ({ query: currentQuery.current, appliedSerial: appliedSerial.current });
      fetchPage(config.endpoint, toPagedQuery(query, config.pageSize))
        .then((page) => ({ items: config.normaliseItem ? page.items.map(config.normaliseItem) : page.items, totalCount: page.totalCount }))
        .then(
          (answer) => {
            if (!shown.current) return;
            setLoading(false);
            const decision = decideAnswer(sent, now(), answer.totalCount, config.pageSize);
            if (decision.kind === 'drop') return;
            appliedSerial.current = sent.serial;
            setLastUpdated(new Date());
            note('answer');
            if (decision.kind === 'pullBack') {
              // Rows and count stay until the refetch of the last page answers.
              changeQuery({ page: decision.page });
              return;
            }
            setRows(answer.items);
            setTotalCount(answer.totalCount);
          },
          (error: unknown) => {
            if (!shown.current) return;
            setLoading(false);
            console.error(config.failureLine, error);
            if (!failureCounts(sent, now())) return;
            note('failure');
            if (config.rowsAfterFailure === 'empty') setRows([]);
          },
        );
    },
    [config, changeQuery, note],
  );

  // Layout effects run at commit (not after paint), so a change fetches at once and the timer restarts
  // from that moment. Pausing only stops the timer.
  useLayoutEffect(() => fetchOnce(query), [query, fetchOnce]);
  useLayoutEffect(() => {
    if (live.paused) return;
    const timer = setInterval(() => fetchOnce(query), config.pollPeriodMs);
    return () => clearInterval(timer);
  }, [query, fetchOnce, config.pollPeriodMs, live.paused]);

  useLayoutEffect(() => onRetry(() => fetchOnce(currentQuery.current)), [fetchOnce]);

  // A layout effect, so the flag is in place even if the view is dropped before its first paint.
  useLayoutEffect(
    () => () => {
      shown.current = false;
    },
    [],
  );

  return {
    query,
    rows,
    totalCount,
    loading,
    lastUpdated,
    live,
    changeFilter: (change) => changeQuery({ ...change, page: 1 }),
    goToPage: (page) => changeQuery({ page }),
    refreshNow: () => fetchOnce(currentQuery.current),
    togglePause: () => {
      if (live.paused) fetchOnce(currentQuery.current);
      note(live.paused ? 'resume' : 'pause');
    },
  };
}
