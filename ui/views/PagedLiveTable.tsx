import { useCallback, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { listen } from '../shell/listen';
import { Button, OUTLINED, PlainButton } from '../theme/Button';
import { countText } from './countText';
import { CsvExport } from './CsvExport';
import { fieldOf } from './cellText';
import { DatePicks, zoneText } from './datePicks';
import { DetailsFlyout } from './DetailsFlyout';
import { FilterBar } from './FilterBar';
import type { LiveTableConfig } from './LiveTableConfig';
import { liveStatusText } from './liveStatus';
import { useArrivedWhilePaused, useFreshRows, useOpenRequests } from './newActivity';
import { Pager } from './Pager';
import { pagerLine } from './pagerLine';
import { pageCountOf } from './tableQuery';
import { formatTimeOfDay } from './timestampText';
import { usePagedLiveTable } from './usePagedLiveTable';
import { useRowKeys } from './useRowKeys';
import { WatchedSources } from './WatchedSources';

const STATUS_COLOUR = { waiting: 'text-gray-500', answering: 'text-green-700', failing: 'text-red-600' };
/** The small grey lines under the table. */
const NOTE = 'mt-2 text-xs text-gray-500';

/** "/" anywhere but in a field puts the cursor in the table's search. */
function useSearchKey(search: { current: HTMLInputElement | null }) {
  useLayoutEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement;
      if (event.key !== '/' || event.ctrlKey || event.metaKey || event.altKey) return;
      if (target.closest('input, textarea, select, [contenteditable], [role=dialog]')) return;
      event.preventDefault();
      search.current?.focus();
    };
    return listen('keydown', onKey, document);
  }, [search]);
}

const idOf = (row: unknown) => fieldOf(row, 'Id') ?? fieldOf(row, 'id');

/**
 * Sets a cell's hover text as the pointer enters it: an age read then is current however long the rows have been
 * on screen, and an answer that fills the table does not compute one for every row.
 */
const hoverTitle = (title: (row: unknown) => string | undefined, row: unknown) => (event: MouseEvent) => {
  const text = title(row);
  if (text === undefined) (event.currentTarget as HTMLElement).removeAttribute('title');
  else (event.currentTarget as HTMLElement).title = text;
};

/** One live list: title, its live status and Refresh Now, filters, one page of rows, when it was last updated, the pager. */
export function PagedLiveTable({ config }: { config: LiveTableConfig }) {
  const table = usePagedLiveTable(config);
  const { looks } = config;
  const { live } = table;
  const search = useRef<HTMLInputElement>(null);
  useSearchKey(search);
  const { query } = table;
  // The record as it was when opened (polls replace the rows), and its place to fall back on when it is gone.
  const [opened, setOpened] = useState<{ record: unknown; at: number } | null>(null);
  const { rows } = table;
  const openRow = (at: number) => setOpened({ record: rows[at], at });
  const keys = useRowKeys(rows.length, openRow);
  // Polls replace the row objects: the record shown is found again by its id (none once it has left the page).
  const openedId = opened && idOf(opened.record);
  const openAt = !opened ? -1 : openedId === undefined ? opened.at : rows.findIndex((row) => idOf(row) === openedId);
  const body = useRef<HTMLTableSectionElement>(null);
  // A notification's click opens its record, wherever it is now.
  useOpenRequests(config.endpoint, useCallback(({ record }) => setOpened({ record, at: -1 }), []));
  const fresh = useFreshRows(rows, query, config.idField);
  const arrived = useArrivedWhilePaused(config, query, live.paused, table.totalCount);
  const closeDetails = () => {
    (body.current?.rows[openAt] as HTMLElement | undefined)?.focus();
    setOpened(null);
  };
  const filtered = query.search !== '' || query.startDate !== '' || query.endDate !== '';
  const lastUpdated = table.lastUpdated && formatTimeOfDay(table.lastUpdated);
  const status = liveStatusText(live, config.pollPeriodMs, lastUpdated);
  const stale = live.health === 'failing' && rows.length > 0;
  const pageCount = pageCountOf(table.totalCount, config.pageSize);
  const pagerText = pagerLine(table.totalCount, config.recordsName, query.page, pageCount);
  return (
    <div>
      <div class={`flex items-center justify-between ${looks.headerSpacing}`}>
        <div class="flex flex-wrap items-baseline gap-x-3">
          <h2 class={`text-xl font-semibold ${looks.titleColour}`}>{config.title}</h2>
          <span role="status" class={`text-xs ${live.paused ? 'text-gray-500' : STATUS_COLOUR[live.health]}`}>
            {status}
            {arrived > 0 && ` · ${countText(arrived)} new since the pause`}
          </span>
        </div>
        <div class="flex gap-2">
          <PlainButton class={`${OUTLINED} px-3 py-1 text-sm`} onClick={table.togglePause}>
            {live.paused ? 'Resume' : 'Pause'}
          </PlainButton>
          <Button class="flex items-center gap-2 rounded px-3 py-1 text-sm" disabled={table.loading} onClick={table.refreshNow}>
            {looks.refreshContent}
          </Button>
        </div>
      </div>
      <WatchedSources />
      <FilterBar
        query={query}
        placeholder={config.searchPlaceholder}
        searchFocus={looks.searchFocus}
        searchRef={search}
        sortOptions={config.sortOptions}
        onChange={table.changeFilter}
      >
        <CsvExport config={config} query={query} />
        <DatePicks onPick={table.changeFilter} />
      </FilterBar>
      {/* Without its scrollbar while the details are open: some engines draw it over the dialog. */}
      <div class={opened ? 'overflow-x-hidden' : 'overflow-x-auto'}>
        <table class={`min-w-full rounded-lg bg-white shadow-md ${looks.tableText}`}>
          <thead class={`bg-blue-600 text-white uppercase ${looks.headerText}`}>
            <tr>
              {config.columns.map((c) => (
                <th key={c.header} class="px-4 py-2 text-left">
                  {c.header}
                </th>
              ))}
            </tr>
          </thead>
          <tbody ref={body} class={stale ? 'opacity-50' : ''}>
            {/* Rows are keyed by position: pages are replaced whole, and ids from the service need not be unique. */}
            {rows.map((row, i) => (
              <tr
                key={i}
                {...keys.row(i)}
                aria-current={opened && i === openAt ? 'true' : undefined}
                class={`border-b transition hover:bg-blue-50 aria-[current]:bg-blue-100 ${config.rowTint?.(row) ?? ''} ${fresh.fresh[i] ? (fresh.flip ? 'row-new-a' : 'row-new-b') : ''}`}
                onClick={() => openRow(i)}
              >
                {config.columns.map((c) => (
                  <td key={c.header} class={`px-4 py-2 ${c.cellClass ?? ''}`} onMouseEnter={c.title && hoverTitle(c.title, row)}>
                    {c.cell(row)}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
        {rows.length === 0 && live.health !== 'waiting' && (
          <p class="px-4 py-3 text-sm text-gray-500">
            {live.health === 'failing'
              ? `Could not load ${config.recordsName} from the service.`
              : filtered
                ? `No ${config.recordsName} match these filters`
                : `No ${config.recordsName} yet`}
          </p>
        )}
      </div>
      <p class={NOTE}>{zoneText()}</p>
      {lastUpdated && <p class={NOTE}>Last updated: {lastUpdated}</p>}
      {stale && <p class="text-xs text-red-600">Stale: these rows are as of {lastUpdated}, the last answer.</p>}
      {opened && (
        <DetailsFlyout
          record={opened.record}
          kind={config.kind}
          step={(by) => (rows[openAt + by] === undefined ? undefined : () => openRow(openAt + by))}
          filter={(value) => {
            setOpened(null);
            table.changeFilter({ search: value });
            search.current?.focus();
          }}
          onClose={closeDetails}
        />
      )}
      <Pager page={query.page} pageCount={pageCount} onGoTo={table.goToPage} />
      {pagerText && <p class={`${NOTE} text-center`}>{pagerText}</p>}
    </div>
  );
}
