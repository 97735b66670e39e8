import type { ComponentChildren } from 'preact';

export interface SortOption {
  /** Sent as sortBy. */
  value: string;
  label: string;
}

export interface Column {
  header: string;
  cell: (row: unknown) => ComponentChildren;
}

/** Everything that tells one live table from another; the behaviour itself lives in usePagedLiveTable. */
export interface LiveTableConfig {
  /** Path under the service's /api prefix. */
  endpoint: string;
  title: string;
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
