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

/**
 * application/x-www-form-urlencoded, keys in a fixed order: the four paging keys always,
 * then search, startDate and endDate only when non-empty (search is sent untrimmed).
 */
export function encodePagedQuery(q: PagedQuery): string {
  const params = new URLSearchParams();
  params.append('page', String(q.page));
  params.append('pageSize', String(q.pageSize));
  params.append('sortBy', q.sortBy);
  params.append('sortDir', q.sortDir);
  if (q.search !== '') params.append('search', q.search);
  if (q.startDate !== '') params.append('startDate', q.startDate);
  if (q.endDate !== '') params.append('endDate', q.endDate);
  return params.toString();
}
