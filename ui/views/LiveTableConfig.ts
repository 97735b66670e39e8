import type { ComponentChildren } from 'preact';
import type { RecordKind } from './AnomalyContext';

export interface SortOption {
  /** Sent as sortBy. */
  value: string;
  label: string;
}

/** Sort options whose key is the label in lower case, or `[key, label]` where they differ. */
export const sortOptionsOf = (...options: ReadonlyArray<string | readonly [string, string]>): SortOption[] =>
  options.map((o) => (typeof o === 'string' ? { value: o.toLowerCase(), label: o } : { value: o[0], label: o[1] }));

export interface Column {
  header: string;
  cell: (row: unknown) => ComponentChildren;
  /** Extra classes of its cells, such as keeping them on one line. */
  cellClass?: string;
  /** Hover text of the cell. */
  title?: (row: unknown) => string | undefined;
}

/** Everything that tells one live table from another; the behaviour itself lives in usePagedLiveTable. */
export interface LiveTableConfig {
  /** Path under the service's /api prefix. */
  endpoint: string;
  title: string;
  /** The records in the plural, for the empty-table line. */
  recordsName: string;
  pageSize: number;
  pollPeriodMs: number;
  /** Loading flag when the view is first shown: on keeps Refresh Now disabled until the first request ends. */
  loadingAtFirst: boolean;
  /** The first option is the initial sort key. */
  sortOptions: readonly SortOption[];
  searchPlaceholder: string;
  /** Applied to every item on arrival; throwing fails the whole answer. */
  normaliseItem?: (item: unknown) => unknown;
  rowsAfterFailure: 'keep' | 'empty';
  /** Written to the console, followed by the error, when a request fails. */
  failureLine: string;
  columns: readonly Column[];
  /** Background class of a row, from its record; empty for none. */
  rowTint?: (row: unknown) => string;
  /** The record's id member: the export's first column, and how rows are told apart as the list moves. */
  idField: string;
  /** The columns of a CSV export after the id: a header and the record's member, or a function of the record. */
  csvColumns: ReadonlyArray<readonly [string, string | ((row: unknown) => string)]>;
  /** What its records are: chooses what the details show beside the fields. */
  kind: RecordKind;
  looks: {
    /** Space below the header row. */
    headerSpacing: string;
    /** Title colour; empty to inherit. */
    titleColour: string;
    refreshContent: ComponentChildren;
    /** Extra focus style of the search field; empty for the web view's own. */
    searchFocus: string;
    tableText: string;
    headerText: string;
  };
}
