import type { TableQuery } from './tableQuery';
import { PlainButton } from '../theme/Button';

/** The filter bar's fields and buttons share their border and padding. */
export const BAR_CONTROL = 'rounded-md border px-3 py-2';

/** The look of the filter bar's small buttons (export, its cancel and folder, the quick picks). */
export const BAR_BUTTON = `${BAR_CONTROL} text-gray-700 hover:bg-gray-200`;

/** 2026-12-14: a local calendar day as the date fields and the service read it. */
export const localDay = (d: Date) => [d.getFullYear(), d.getMonth() + 1, d.getDate()].map((n) => String(n).padStart(2, '0')).join('-');

/** The local day `back` days before today. */
const dayBack = (back: number) => {
  const d = new Date();
  return localDay(new Date(d.getFullYear(), d.getMonth(), d.getDate() - back));
};

/** Start and end days back from today of each quick pick. */
const PICKS = [
  ['Today', 0, 0],
  ['Yesterday', 1, 1],
  ['Last 7 days', 6, 0],
] as const;

/** Quick picks that fill the date fields, and the zone the table's times are shown in. */
export function DatePicks({ onPick }: { onPick: (change: Pick<TableQuery, 'startDate' | 'endDate'>) => void }) {
  return (
    <div class="flex gap-1 text-sm" role="group" aria-label="Date range">
      {PICKS.map(([text, start, end]) => (
        <PlainButton key={text} class={BAR_BUTTON} onClick={() => onPick({ startDate: dayBack(start), endDate: dayBack(end) })}>
          {text}
        </PlainButton>
      ))}
    </div>
  );
}

let zone: string | undefined;

/** "Times in Asia/Tokyo (GMT+9)": the zone of every time in the tables, as the timestamp format fixed it at start. */
export const zoneText = () =>
  (zone ??= `Times in ${Intl.DateTimeFormat().resolvedOptions().timeZone} (${
    new Intl.DateTimeFormat(undefined, { timeZoneName: 'shortOffset' }).formatToParts().find((p) => p.type === 'timeZoneName')?.value
  })`);
