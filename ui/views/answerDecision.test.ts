import { describe, expect, it } from 'vitest';
import { decideAnswer, failureCounts } from './answerDecision';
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
  // sent query and serial, current query and the serial of the last applied answer, totalCount
  it.each([
    ['same query, page within the count', query({ page: 2 }), 5, query({ page: 2 }), 4, 35, 'apply'],
    ['same query, the last page exactly', query({ page: 4 }), 5, query({ page: 4 }), 4, 35, 'apply'],
    ['newer than the last applied by more than one', query(), 9, query(), 2, 35, 'apply'],
    ['the first answer of all', query(), 1, query(), 0, 35, 'apply'],
    ['page 4 of a count now 25', query({ page: 4 }), 5, query({ page: 4 }), 4, 25, 'pullBack 3'],
    ['far beyond a count of one page', query({ page: 9 }), 5, query({ page: 9 }), 4, 1, 'pullBack 1'],
    ['a count of 0 never pulls back', query({ page: 3 }), 5, query({ page: 3 }), 4, 0, 'apply'],
    ['the page changed since', query({ page: 1 }), 5, query({ page: 2 }), 4, 35, 'drop'],
    ['the search changed since', query({ search: 'a' }), 5, query({ search: 'ab' }), 4, 35, 'drop'],
    ['the sort key changed since', query(), 5, query({ sortBy: 'hostname' }), 4, 35, 'drop'],
    ['an end date set since', query(), 5, query({ endDate: '2024-06-01' }), 4, 35, 'drop'],
    ['a changed query is dropped even beyond the count', query({ page: 9 }), 5, query({ page: 8 }), 4, 10, 'drop'],
    // a poll and a Refresh Now of the same query answering out of order
    ['same query, older than the answer shown', query(), 3, query(), 4, 35, 'drop'],
    ['same query, the answer shown itself again', query(), 4, query(), 4, 35, 'drop'],
    ['an old answer beyond the count is not a pull-back', query({ page: 4 }), 3, query({ page: 4 }), 4, 25, 'drop'],
  ])('%s', (_name, sentQuery, serial, nowQuery, appliedSerial, totalCount, expected) => {
    const decision = decideAnswer({ query: sentQuery, serial }, { query: nowQuery, appliedSerial }, totalCount, 10);
    expect(decision.kind === 'pullBack' ? `pullBack ${decision.page}` : decision.kind).toBe(expected);
  });
});

describe('failureCounts', () => {
  it.each([
    ['the newest request of the current query', query(), 5, query(), 4, true],
    ['a request older than the answer shown', query(), 3, query(), 4, false],
    ['a request of a query changed since', query({ search: 'a' }), 5, query(), 4, false],
  ])('%s', (_name, sentQuery, serial, nowQuery, appliedSerial, expected) => {
    expect(failureCounts({ query: sentQuery, serial }, { query: nowQuery, appliedSerial })).toBe(expected);
  });
});
