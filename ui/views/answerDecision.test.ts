import { describe, expect, it } from 'vitest';
import { decideAnswer } from './answerDecision';
import type { TableQuery } from './tableQuery';

const query = (change: Partial<TableQuery> = {}): TableQuery => ({
  page: 1,
  search: '',
  startDate: '',
  endDate: '',
  sortBy: 'timestamp',
  ...change,
});

describe('decideAnswer', () => {
  it.each([
    ['same query, page within the count', query({ page: 2 }), query({ page: 2 }), 35, 'apply'],
    ['same query, the last page exactly', query({ page: 4 }), query({ page: 4 }), 35, 'apply'],
    ['page 4 of a count now 25', query({ page: 4 }), query({ page: 4 }), 25, 'pullBack 3'],
    ['far beyond a count of one page', query({ page: 9 }), query({ page: 9 }), 1, 'pullBack 1'],
    ['a count of 0 never pulls back', query({ page: 3 }), query({ page: 3 }), 0, 'apply'],
    ['the page changed since', query({ page: 1 }), query({ page: 2 }), 35, 'drop'],
    ['the search changed since', query({ search: 'a' }), query({ search: 'ab' }), 35, 'drop'],
    ['the sort key changed since', query(), query({ sortBy: 'hostname' }), 35, 'drop'],
    ['an end date set since', query(), query({ endDate: '2024-06-01' }), 35, 'drop'],
    ['a changed query is dropped even beyond the count', query({ page: 9 }), query({ page: 8 }), 10, 'drop'],
  ])('%s', (_name, sent, current, totalCount, expected) => {
    const decision = decideAnswer(sent, current, totalCount, 10);
    expect(decision.kind === 'pullBack' ? `pullBack ${decision.page}` : decision.kind).toBe(expected);
  });
});
