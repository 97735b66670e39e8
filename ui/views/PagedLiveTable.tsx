import { useCallback, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { Button } from '../theme/Button';
import { CsvExport } from './CsvExport';
import { DatePicks, zoneText } from './datePicks';
import { DetailsPanel } from './DetailsPanel';
import { FilterBar } from './FilterBar';
import type { LiveTableConfig } from './LiveTableConfig';
import { liveStatusText } from './liveStatus';
import { useArrivedWhilePaused, useFreshRows, useOpenRequests } from './newActivity';
import { Pager } from './Pager';
import { pageCountOf } from './tableQuery';
import { formatTimeOfDay } from './timestampText';
import { usePagedLiveTable } from './usePagedLiveTable';

const STATUS_COLOUR = { waiting: 'text-gray-500', answering: 'text-green-700', failing: 'text-red-600' };

/** "/" anywhere but in a field puts the cursor in the table's search. */
function useSearchKey(search: { current: HTMLInputElement | null }) {
  useLayoutEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement;
      if (event.key !== '/' || event.ctrlKey || event.metaKey || event.altKey) return;
      if (target.closest('input, textarea, select, [contenteditable]')) return;
      event.preventDefault();
      search.current?.focus();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [search]);
}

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
  // The record as it was when opened (polls replace the rows), and its row to give focus back to.
  const [opened, setOpened] = useState<{ record: unknown; row?: HTMLElement } | null>(null);
  useOpenRequests(config.endpoint, setOpened);
  const fresh = useFreshRows(table.rows, query, config.idField);
  const arrived = useArrivedWhilePaused(config, query, live.paused, table.totalCount);
  const closeDetails = useCallback(() => {
    opened?.row?.focus();
    setOpened(null);
  }, [opened]);
  const filtered = query.search !== '' || query.startDate !== '' || query.endDate !== '';
  const lastUpdated = table.lastUpdated && formatTimeOfDay(table.lastUpdated);
  const status = liveStatusText(live, config.pollPeriodMs, lastUpdated);
  return (
    <div>
      <div class={`flex items-center justify-between ${looks.headerSpacing}`}>
        <div class="flex flex-wrap items-baseline gap-x-3">
          <h2 class={`text-xl font-semibold ${looks.titleColour}`}>{config.title}</h2>
          <span role="status" class={`text-xs ${live.paused ? 'text-gray-500' : STATUS_COLOUR[live.health]}`}>
            {status}
            {arrived > 0 && ` · ${arrived.toLocaleString()} new since the pause`}
          </span>
        </div>
        <div class="flex gap-2">
          <button type="button" class="rounded border px-3 py-1 text-sm text-gray-700 hover:bg-gray-100" onClick={table.togglePause}>
            {live.paused ? 'Resume' : 'Pause'}
          </button>
          <Button class="flex items-center gap-2 rounded px-3 py-1 text-sm" disabled={table.loading} onClick={table.refreshNow}>
            {looks.refreshContent}
          </Button>
        </div>
      </div>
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
      <div class="overflow-x-auto">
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
          <tbody>
            {/* Rows are keyed by position: pages are replaced whole, and ids from the service need not be unique. */}
            {table.rows.map((row, i) => (
              <tr
                key={i}
                tabIndex={0}
                class={`border-b transition hover:bg-blue-50 ${config.rowTint?.(row) ?? ''} ${fresh.fresh[i] ? (fresh.flip ? 'row-new-a' : 'row-new-b') : ''}`}
                onClick={(e) => setOpened({ record: row, row: e.currentTarget })}
                onKeyDown={(e) => {
                  if (e.key !== 'Enter') return;
                  // Else the same key press would go on to press the panel's Close button, focused on opening.
                  e.preventDefault();
                  setOpened({ record: row, row: e.currentTarget });
                }}
              >
                {config.columns.map((c) => (
                  <td key={c.header} class={`px-4 py-2 ${c.nowrap ? 'whitespace-nowrap' : ''}`} onMouseEnter={c.title && hoverTitle(c.title, row)}>
                    {c.cell(row)}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
        {table.rows.length === 0 && live.health === 'answering' && (
          <p class="px-4 py-3 text-sm text-gray-500">
            {filtered ? `No ${config.recordsName} match these filters` : `No ${config.recordsName} yet`}
          </p>
        )}
      </div>
      <p class="mt-2 text-xs text-gray-500">{zoneText()}</p>
      {lastUpdated && <p class="mt-2 text-xs text-gray-500">Last updated: {lastUpdated}</p>}
      {opened && <DetailsPanel record={opened.record} related={config.related} onClose={closeDetails} />}
      <Pager page={query.page} pageCount={pageCountOf(table.totalCount, config.pageSize)} onGoTo={table.goToPage} />
    </div>
  );
}
