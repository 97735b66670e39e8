import { countText } from './countText';

/** "5,339 events · page 2 of 534"; "1 anomaly" in the singular; nothing while there is nothing to count. */
export function pagerLine(totalCount: number, recordsName: string, page: number, pageCount: number): string {
  if (totalCount === 0) return '';
  const name = totalCount === 1 ? recordsName.replace(/ies$/, 'y').replace(/s$/, '') : recordsName;
  return `${countText(totalCount)} ${name} · page ${page} of ${pageCount}`;
}
