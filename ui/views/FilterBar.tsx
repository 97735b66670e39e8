import type { ComponentChildren, Ref } from 'preact';
import { withValue } from '../theme/withValue';
import { BAR_CONTROL } from './datePicks';
import type { SortOption } from './LiveTableConfig';
import type { TableQuery } from './tableQuery';

interface FilterBarProps {
  query: TableQuery;
  placeholder: string;
  searchFocus: string;
  searchRef: Ref<HTMLInputElement>;
  sortOptions: readonly SortOption[];
  onChange: (change: Partial<Omit<TableQuery, 'page'>>) => void;
  children?: ComponentChildren;
}


function Field({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <label class="flex flex-col">
      <span class="text-sm font-semibold text-gray-700">{label}</span>
      {children}
    </label>
  );
}

// data-empty lets the theme hide the date WebKitGTK draws in an empty picker, which reads as a filter.
function DateInput({ value, onInput }: { value: string; onInput: (value: string) => void }) {
  return <input type="date" class={BAR_CONTROL} data-empty={value === '' || undefined} value={value} onInput={withValue(onInput)} />;
}

/** Search, date range and sort key; every keystroke is a change of its own (no debounce). */
export function FilterBar({ query, placeholder, searchFocus, searchRef, sortOptions, onChange, children }: FilterBarProps) {
  return (
    <div class="mb-6 flex flex-wrap items-end gap-4 rounded-lg bg-gray-100 p-4 shadow-inner">
      <Field label="Search">
        <input
          type="text"
          ref={searchRef}
          class={`${BAR_CONTROL} shadow-sm ${searchFocus}`}
          placeholder={placeholder}
          value={query.search}
          onInput={withValue((search) => onChange({ search }))}
          onKeyDown={(e) => e.key === 'Escape' && onChange({ search: '' })}
        />
      </Field>
      <Field label="Start Date">
        <DateInput value={query.startDate} onInput={(startDate) => onChange({ startDate })} />
      </Field>
      <Field label="End Date">
        <DateInput value={query.endDate} onInput={(endDate) => onChange({ endDate })} />
      </Field>
      <Field label="Sort By">
        <select class={BAR_CONTROL} value={query.sortBy} onChange={withValue((sortBy) => onChange({ sortBy }))}>
          {sortOptions.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      </Field>
      {children}
    </div>
  );
}
