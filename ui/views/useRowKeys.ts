import { useState } from 'preact/hooks';

/** Where a key sends the focus from row `at` of `count`: a row, 'open' for its details, or null for keys it leaves alone. */
export function rowKeyTarget(key: string, at: number, count: number): number | 'open' | null {
  if (key === 'Enter') return 'open';
  const to = { ArrowDown: at + 1, j: at + 1, ArrowUp: at - 1, k: at - 1, Home: 0, End: count - 1 }[key];
  return to === undefined ? null : Math.max(0, Math.min(count - 1, to));
}

/**
 * The table body as one tab stop: only the row last focused takes Tab, arrows and j/k move between rows,
 * Home/End jump, Enter opens the row.
 */
export function useRowKeys(count: number, open: (at: number) => void) {
  const [active, setActive] = useState(0);
  const tabStop = Math.min(active, count - 1);
  return {
    row: (at: number) => ({
      tabIndex: at === tabStop ? 0 : -1,
      onFocus: () => setActive(at),
      onKeyDown: (event: KeyboardEvent) => {
        const to = event.ctrlKey || event.altKey || event.metaKey ? null : rowKeyTarget(event.key, at, count);
        if (to === null) return;
        // Enter would otherwise go on to press the details' Close button, focused on opening.
        event.preventDefault();
        if (to === 'open') open(at);
        else ((event.currentTarget as HTMLTableRowElement).parentElement!.children[to] as HTMLElement).focus();
      },
    }),
  };
}
