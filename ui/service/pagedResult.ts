import { serviceFetch } from './connection';
import { isRecord } from './jsonRecord';
import { encodePagedQuery, type PagedQuery } from './pagedQuery';
import { serviceUrl } from './serviceAddress';

/** One page of a list answer: the records and the count of matches on all pages. */
export interface PagedResult<Item = unknown> {
  items: Item[];
  totalCount: number;
}

/** Reads a list answer; anything that is not an object with an items array and a whole totalCount ≥ 0 is refused. */
export function readPagedResult(body: unknown): PagedResult {
  if (!isRecord(body)) throw new TypeError('answer is not a JSON object');
  const { items, totalCount } = body;
  if (!Array.isArray(items)) throw new TypeError('answer has no items array');
  if (!Number.isInteger(totalCount) || (totalCount as number) < 0) {
    throw new TypeError('answer has no whole totalCount of at least 0');
  }
  return { items, totalCount: totalCount as number };
}

let observer: ((endpoint: string, page: PagedResult) => void) | undefined;

/** The one reader shown every page read from now on, whoever asked for it. */
export const observePages = (take: typeof observer) => void (observer = take);

/** GET one page of a list; the status is not looked at, only whether the body reads as a page. */
export async function fetchPage(endpoint: string, query: PagedQuery): Promise<PagedResult> {
  const response = await serviceFetch(serviceUrl(endpoint, encodePagedQuery(query)));
  const page = readPagedResult(await response.json());
  observer?.(endpoint, page);
  return page;
}
