import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { AnomalyContext, HostAnomalies, type RecordKind } from './AnomalyContext';
import { BADGES } from './badges';
import { isRecord } from '../service/jsonRecord';
import { cellText, visibleControls } from './cellText';
import { deliveryOf, deliveryWords } from './delivery';
import { changeWords } from './fileChange';
import { copyText, readableLabel } from './recordLabel';
import { formatInstant, formatTimestamp } from './timestampText';
import { OUTLINED, PlainButton } from '../theme/Button';

interface DetailsFlyoutProps {
  record: unknown;
  kind: RecordKind;
  /** The table's previous (-1) or next (1) record; absent at that end of the page. */
  step: (by: -1 | 1) => (() => void) | undefined;
  /** Sets the table's search to a value of its own record. */
  filter: (value: string) => void;
  onClose: () => void;
}

const FILTERABLE = ['Hostname', 'hostname', 'Username', 'IPAddress', 'Type', 'type'];
const SMALL = `${OUTLINED} shrink-0 px-2 text-xs disabled:opacity-50`;
const HEAD = `${OUTLINED} px-3 py-1 disabled:opacity-50`;

/**
 * One record whole, fixed to the window beside the table: its header stays while the fields scroll, focus stays
 * inside until it closes (Escape or Close). j and k step through the table's page; related records open in
 * place, with Back to return.
 */
export function DetailsFlyout({ record, kind, step, filter, onClose }: DetailsFlyoutProps) {
  const [trail, setTrail] = useState<Array<{ record: unknown; kind: RecordKind }>>([]);
  const shown = trail.at(-1) ?? { record, kind };
  const own = trail.length === 0;
  const dialog = useRef<HTMLDialogElement>(null);
  const close = useRef<HTMLButtonElement>(null);
  // Modal, it sits in the top layer: fixed to the window even inside the dashboard's moving panel.
  useLayoutEffect(() => dialog.current!.showModal(), []);
  useLayoutEffect(() => setTrail([]), [record]);
  useLayoutEffect(() => close.current?.focus(), [shown.record]);
  const [previous, next] = own ? [step(-1), step(1)] : [];
  // Closed first, so the page is no longer inert when the table gives the focus back to a row.
  const shut = (then = onClose) => {
    dialog.current!.close();
    then();
  };
  const Related = shown.kind === 'anomaly' ? AnomalyContext : HostAnomalies;
  const value = shown.record;
  const fields = isRecord(value) ? Object.entries(value) : [];

  function onKeyDown(event: KeyboardEvent) {
    const { key } = event;
    if ((event.target as Element).tagName !== 'INPUT') (key === 'j' ? next : key === 'k' ? previous : undefined)?.();
    if (key !== 'Tab') return;
    const stops = [...dialog.current!.querySelectorAll<HTMLElement>('button:enabled, a[href]')];
    const at = stops.indexOf(document.activeElement as HTMLElement);
    if (event.shiftKey ? at <= 0 : at === stops.length - 1) {
      event.preventDefault();
      stops.at(event.shiftKey ? -1 : 0)?.focus();
    }
  }

  return (
    <dialog
      ref={dialog}
      aria-label="Record details"
      class="inset-y-0 right-0 left-auto m-0 h-full max-h-none w-full max-w-[32rem] flex-col bg-white text-left text-sm text-gray-900 shadow-2xl open:flex backdrop:bg-gray-900/20"
      onKeyDown={onKeyDown}
      onCancel={(event) => {
        // Escape: the table drops the details itself, focus going back to the row.
        event.preventDefault();
        shut();
      }}
    >
      <div class="flex items-center gap-2 border-b px-6 py-3">
        <h3 class="mr-auto text-lg font-semibold">Details</h3>
        {own ? (
          <>
            <PlainButton class={HEAD} disabled={!previous} aria-keyshortcuts="k" onClick={previous}>
              ↑ Previous
            </PlainButton>
            <PlainButton class={HEAD} disabled={!next} aria-keyshortcuts="j" onClick={next}>
              ↓ Next
            </PlainButton>
          </>
        ) : (
          <PlainButton class={HEAD} onClick={() => setTrail((t) => t.slice(0, -1))}>
            ← Back
          </PlainButton>
        )}
        <PlainButton ref={close} class={HEAD} onClick={() => shut()}>
          Close
        </PlainButton>
      </div>
      <div class="flex flex-col gap-4 overflow-y-auto p-6">
        <dl class="flex flex-col gap-3">
          {fields.map(([name, value]) => {
            const delivery = name === 'Delivery' && deliveryOf(shown.record);
            // A delivery and a file's change are told in words, and copied so.
            const change = name === 'Change' && isRecord(value) && changeWords(value);
            const text = delivery ? deliveryWords(delivery, formatInstant) : change || cellText(value);
            const label = readableLabel(name);
            const [Badge, choose] = BADGES[name] ?? [];
            const local = name.toLowerCase() === 'timestamp' ? formatTimestamp(value) : text;
            // A badge that does not carry the value (a severity of "notice" reads Info) shows it below.
            const asReceived = choose ? !choose(value).text.toLowerCase().includes(text.toLowerCase()) : local !== text;
            return (
              <div key={name}>
                <dt class="font-semibold text-gray-700">{label}</dt>
                <dd class="flex items-start gap-2">
                  <span class="mr-auto break-words whitespace-pre-wrap">
                    {Badge ? <Badge value={value} /> : change || visibleControls(local)}
                    {asReceived && <span class="block text-xs text-gray-500">as received: {visibleControls(text)}</span>}
                  </span>
                  {own && text && FILTERABLE.includes(name) && (
                    <PlainButton class={SMALL} aria-label={`Filter on this value: ${label}`} onClick={() => shut(() => filter(text))}>
                      Filter
                    </PlainButton>
                  )}
                  <PlainButton class={SMALL} aria-label={`Copy ${label}`} onClick={() => copyText(text)}>
                    Copy
                  </PlainButton>
                </dd>
              </div>
            );
          })}
        </dl>
        <Related record={value} open={(record, kind) => setTrail((t) => [...t, { record, kind }])} />
      </div>
    </dialog>
  );
}
