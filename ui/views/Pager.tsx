import { Button, PlainButton } from '../theme/Button';
import { PageButtonList } from './PageButtonList';

interface PagerProps {
  page: number;
  pageCount: number;
  onGoTo: (page: number) => void;
}

const STEP = 'rounded-lg px-4 py-2';
const PAGE = 'rounded-lg px-3 py-2';
const OTHER_PAGE = 'bg-gray-200 hover:bg-gray-300';

/** Prev, the page numbers and Next. With no records Next stays enabled and just moves on. */
export function Pager({ page, pageCount, onGoTo }: PagerProps) {
  const atFirst = page === 1;
  const atLast = page === pageCount;
  return (
    <nav aria-label="Pages" class="mt-6 flex justify-center gap-2">
      <Button class={STEP} disabledLook="grey" disabled={atFirst} onClick={() => onGoTo(page - 1)}>
        Prev
      </Button>
      {PageButtonList(page, pageCount).map((entry, i) =>
        entry === '...' ? (
          <PlainButton key={`gap${i}`} class={`${PAGE} ${OTHER_PAGE}`} disabled>
            ...
          </PlainButton>
        ) : (
          <PlainButton
            key={entry}
            class={`${PAGE} ${entry === page ? 'bg-blue-600 text-white' : OTHER_PAGE}`}
            aria-current={entry === page ? 'page' : undefined}
            onClick={() => onGoTo(entry)}
          >
            {entry}
          </PlainButton>
        ),
      )}
      <Button class={STEP} disabledLook="grey" disabled={atLast} onClick={() => onGoTo(page + 1)}>
        Next
      </Button>
    </nav>
  );
}
