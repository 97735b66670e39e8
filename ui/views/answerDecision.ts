import { pageCountOf, sameTableQuery, type TableQuery } from './tableQuery';

/** What becomes of a page that arrived: shown, a step back to the last page there is, or nothing. */
export type AnswerDecision = { kind: 'apply' } | { kind: 'pullBack'; page: number } | { kind: 'drop' };

/**
 * An answer to a query the user has since changed is dropped; one for a page beyond the last page
 * there is (when there is one) pulls the page back to it; anything else is applied.
 */
export function decideAnswer(sent: TableQuery, current: TableQuery, totalCount: number, pageSize: number): AnswerDecision {
  if (!sameTableQuery(sent, current)) return { kind: 'drop' };
  const lastPage = pageCountOf(totalCount, pageSize);
  if (sent.page > lastPage && lastPage > 0) return { kind: 'pullBack', page: lastPage };
  return { kind: 'apply' };
}
