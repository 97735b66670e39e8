/** One entry of the pager: a page number, or a gap shown as a disabled "..." button. */
export type PageButton = number | '...';

/** Page numbers around page `page` of `pageCount`: all of them up to seven, else first, neighbours and last with gaps. */
export function PageButtonList(page: number, pageCount: number): PageButton[] {
  if (pageCount <= 7) return Array.from({ length: pageCount }, (_, i) => i + 1);
  const buttons: PageButton[] = [1];
  if (page > 3) buttons.push('...');
  for (const n of [page - 1, page, page + 1]) if (n > 1 && n < pageCount) buttons.push(n);
  if (page < pageCount - 2) buttons.push('...');
  buttons.push(pageCount);
  return buttons;
}
