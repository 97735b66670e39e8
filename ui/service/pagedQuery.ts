/** The query string of the three list requests. */
export interface PagedQuery {
  page: number;
  pageSize: number;
  sortBy: string;
  sortDir: 'desc';
  search: string;
  startDate: string;
  endDate: string;
  /** Instants (RFC 3339), ends included, and an exact host: a service that does not know them ignores them. */
  from?: string;
  to?: string;
  hostname?: string;
}

const KEYS = ['page', 'pageSize', 'sortBy', 'sortDir', 'search', 'startDate', 'endDate', 'from', 'to', 'hostname'] as const;

/**
 * application/x-www-form-urlencoded, keys in a fixed order: the four paging keys always,
 * then search, startDate, endDate, from, to and hostname only when non-empty (search is sent untrimmed).
 */
export function encodePagedQuery(q: PagedQuery): string {
  const params = new URLSearchParams();
  KEYS.forEach((key, i) => (i < 4 || q[key]) && params.append(key, String(q[key])));
  return params.toString();
}
