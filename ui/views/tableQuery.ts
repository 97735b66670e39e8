import type { PagedQuery } from '../service/pagedQuery';
import type { LiveTableConfig } from './LiveTableConfig';

/** What the user controls: a change to any of it refetches and restarts the poll timer. */
export interface TableQuery {
  page: number;
  search: string;
  startDate: string;
  endDate: string;
  sortBy: string;
}

export function initialTableQuery(config: Pick<LiveTableConfig, 'sortOptions'>): TableQuery {
  return { page: 1, search: '', startDate: '', endDate: '', sortBy: config.sortOptions[0].value };
}

export function toPagedQuery(query: TableQuery, pageSize: number): PagedQuery {
  return { ...query, pageSize, sortDir: 'desc' };
}

export function sameTableQuery(a: TableQuery, b: TableQuery): boolean {
  return (['page', 'search', 'startDate', 'endDate', 'sortBy'] as const).every((key) => a[key] === b[key]);
}

/** Ceiling of total ÷ size; 0 when there is nothing. */
export function pageCountOf(totalCount: number, pageSize: number): number {
  return Math.ceil(totalCount / pageSize);
}
