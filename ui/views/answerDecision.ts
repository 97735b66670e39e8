import { pageCountOf, sameTableQuery, type TableQuery } from './tableQuery';

/** A request as it was sent: the query and its place in the order of sending. */
export interface SentRequest {
  query: TableQuery;
  serial: number;
}

/** The table when an outcome arrives: the query as last changed and the serial of the newest applied answer. */
export interface TableNow {
  query: TableQuery;
  appliedSerial: number;
}

/** What becomes of a page that arrived: shown, a step back to the last page there is, or nothing. */
export type AnswerDecision = { kind: 'apply' } | { kind: 'pullBack'; page: number } | { kind: 'drop' };

/** Only the current query's outcomes count, and only when sent after the newest answer already applied. */
function isNewest(sent: SentRequest, now: TableNow): boolean {
  return sameTableQuery(sent.query, now.query) && sent.serial > now.appliedSerial;
}

/**
 * An answer to a query the user has since changed, or older than the answer shown, is dropped; one for
 * a page beyond the last page there is (when there is one) pulls the page back to it; anything else is
 * applied.
 */
export function decideAnswer(sent: SentRequest, now: TableNow, totalCount: number, pageSize: number): AnswerDecision {
  if (!isNewest(sent, now)) return { kind: 'drop' };
  const lastPage = pageCountOf(totalCount, pageSize);
  if (sent.query.page > lastPage && lastPage > 0) return { kind: 'pullBack', page: lastPage };
  return { kind: 'apply' };
}

/** A failed request says something about the table only under the same rule as an answer. */
export const failureCounts: (sent: SentRequest, now: TableNow) => boolean = isNewest;
