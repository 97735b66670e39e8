/** The query string of the three list requests. */
export interface PagedQuery {
  page: number;
  pageSize: number;
  sortBy: string;
  sortDir: 'desc';
  search: string;
  startDate: string;
  endDate: string;
}

const KEYS = ['page', 'pageSize', 'sortBy', 'sortDir', 'search', 'startDate', 'endDate'] as const;

/**
 * application/x-www-form-urlencoded, keys in a fixed order: the four paging keys always,
 * then search, startDate and endDate only when non-empty (search is sent untrimmed).
 */
export function encodePagedQuery(q: PagedQuery): string {
  const params = new URLSearchParams();
  KEYS.forEach((key, i) => (i < 4 || q[key] !== '') && params.append(key, String(q[key])));
  return params.toString();
}
