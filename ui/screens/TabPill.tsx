import { PlainButton } from '../theme/Button';
import { countText } from '../views/countText';

interface TabPillProps {
  active: boolean;
  onClick: () => void;
  text: string;
  /** Records new since the tab was last shown. */
  count?: number;
}

/** A dashboard tab button; the screen decides what pressing the active one means (nothing). */
export function TabPill({ active, onClick, text, count }: TabPillProps) {
  return (
    <PlainButton
      aria-pressed={active}
      class={`rounded-full px-5 py-2 text-sm font-semibold transition-all duration-300 ${
        active ? 'bg-orange-500 text-white shadow-lg shadow-orange-300/40' : 'bg-white/90 text-gray-800 shadow-sm hover:bg-gray-200'
      }`}
      onClick={onClick}
    >
      {text}
      {!!count && (
        <span class="ml-2 rounded-full bg-red-600 px-2 text-xs text-white">
          {countText(count)}
          <span class="sr-only"> new</span>
        </span>
      )}
    </PlainButton>
  );
}
