import type { ComponentChildren } from 'preact';
import type { SortOption } from './LiveTableConfig';
import type { TableQuery } from './tableQuery';

interface FilterBarProps {
  query: TableQuery;
  placeholder: string;
  searchFocus: string;
  sortOptions: readonly SortOption[];
  onChange: (change: Partial<Omit<TableQuery, 'page'>>) => void;
}

const CONTROL = 'rounded-md border px-3 py-2';

function Field({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <label class="flex flex-col">
      <span class="text-sm font-semibold text-gray-700">{label}</span>
      {children}
    </label>
  );
}

const valueOf = (event: Event) => (event.currentTarget as HTMLInputElement | HTMLSelectElement).value;

/** Search, date range and sort key; every keystroke is a change of its own (no debounce). */
export function FilterBar({ query, placeholder, searchFocus, sortOptions, onChange }: FilterBarProps) {
  return (
    <div class="mb-6 flex flex-wrap items-end gap-4 rounded-lg bg-gray-100 p-4 shadow-inner">
      <Field label="Search">
        <input
          type="text"
          class={`${CONTROL} shadow-sm ${searchFocus}`}
          placeholder={placeholder}
          value={query.search}
          onInput={(e) => onChange({ search: valueOf(e) })}
        />
      </Field>
      <Field label="Start Date">
        <input type="date" class={CONTROL} value={query.startDate} onInput={(e) => onChange({ startDate: valueOf(e) })} />
      </Field>
      <Field label="End Date">
        <input type="date" class={CONTROL} value={query.endDate} onInput={(e) => onChange({ endDate: valueOf(e) })} />
      </Field>
      <Field label="Sort By">
        <select class={CONTROL} value={query.sortBy} onChange={(e) => onChange({ sortBy: valueOf(e) })}>
          {sortOptions.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      </Field>
    </div>
  );
}
