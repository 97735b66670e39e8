import { Button } from '../theme/Button';
import { FilterBar } from './FilterBar';
import type { LiveTableConfig } from './LiveTableConfig';
import { Pager } from './Pager';
import { pageCountOf } from './tableQuery';
import { formatTimeOfDay } from './timestampText';
import { usePagedLiveTable } from './usePagedLiveTable';

/** One live list: title and Refresh Now, filters, one page of rows, when it was last updated, the pager. */
export function PagedLiveTable({ config }: { config: LiveTableConfig }) {
  const table = usePagedLiveTable(config);
  const { looks } = config;
  return (
    <div>
      <div class={`flex items-center justify-between ${looks.headerSpacing}`}>
        <h2 class={`text-xl font-semibold ${looks.titleColour}`}>{config.title}</h2>
        <Button class="flex items-center gap-2 rounded px-3 py-1 text-sm" disabled={table.loading} onClick={table.refreshNow}>
          {looks.refreshContent}
        </Button>
      </div>
      <FilterBar
        query={table.query}
        placeholder={config.searchPlaceholder}
        searchFocus={looks.searchFocus}
        sortOptions={config.sortOptions}
        onChange={table.changeFilter}
      />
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
              <tr key={i} class="border-b transition hover:bg-blue-50">
                {config.columns.map((c) => (
                  <td key={c.header} class="px-4 py-2">
                    {c.cell(row)}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {table.lastUpdated && <p class="mt-2 text-xs text-gray-500">Last updated: {formatTimeOfDay(table.lastUpdated)}</p>}
      <Pager page={table.query.page} pageCount={pageCountOf(table.totalCount, config.pageSize)} onGoTo={table.goToPage} />
    </div>
  );
}
