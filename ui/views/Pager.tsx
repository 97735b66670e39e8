import { PageButtonList } from './PageButtonList';

interface PagerProps {
  page: number;
  pageCount: number;
  onGoTo: (page: number) => void;
}

const STEP = 'rounded-lg px-4 py-2';
const STEP_ENABLED = 'bg-blue-600 text-white hover:bg-blue-700';
const STEP_DISABLED = 'cursor-not-allowed bg-gray-300';

/** Prev, the page numbers and Next. With no records Next stays enabled and just moves on. */
export function Pager({ page, pageCount, onGoTo }: PagerProps) {
  const atFirst = page === 1;
  const atLast = page === pageCount;
  return (
    <nav aria-label="Pages" class="mt-6 flex justify-center gap-2">
      <button type="button" class={`${STEP} ${atFirst ? STEP_DISABLED : STEP_ENABLED}`} disabled={atFirst} onClick={() => onGoTo(page - 1)}>
        Prev
      </button>
      {PageButtonList(page, pageCount).map((entry, i) =>
        entry === '...' ? (
          <button key={`gap${i}`} type="button" class="rounded-lg bg-gray-200 px-3 py-2 hover:bg-gray-300" disabled>
            ...
          </button>
        ) : (
          <button
            key={entry}
            type="button"
            class={`rounded-lg px-3 py-2 ${entry === page ? 'bg-blue-600 text-white' : 'bg-gray-200 hover:bg-gray-300'}`}
            aria-current={entry === page ? 'page' : undefined}
            onClick={() => onGoTo(entry)}
          >
            {entry}
          </button>
        ),
      )}
      <button type="button" class={`${STEP} ${atLast ? STEP_DISABLED : STEP_ENABLED}`} disabled={atLast} onClick={() => onGoTo(page + 1)}>
        Next
      </button>
    </nav>
  );
}
