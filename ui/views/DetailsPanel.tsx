import type { ComponentType } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { cellText } from './cellText';
import { copyText, readableLabel } from './recordLabel';
import { formatTimestamp } from './timestampText';

interface DetailsPanelProps {
  record: unknown;
  /** What else the view shows of a record, fetched when the panel opens. */
  related?: ComponentType<{ record: unknown }>;
  onClose: () => void;
}

function CopyButton({ text, label }: { text: string; label: string }) {
  return (
    <button type="button" class="shrink-0 rounded border px-2 text-xs text-gray-700 hover:bg-gray-100" aria-label={`Copy ${label}`} onClick={() => copyText(text)}>
      Copy
    </button>
  );
}

/** Every field of one record under its label and wire name, as text, each with a copy button. Escape closes it. */
export function DetailsPanel({ record, related: Related, onClose }: DetailsPanelProps) {
  const close = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => close.current?.focus(), []);
  useLayoutEffect(() => {
    const onKey = (event: KeyboardEvent) => event.key === 'Escape' && onClose();
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onClose]);
  const fields = typeof record === 'object' && record !== null && !Array.isArray(record) ? Object.entries(record) : [];
  return (
    <div
      role="dialog"
      aria-label="Record details"
      class="fixed inset-y-0 right-0 z-10 flex w-full max-w-[32rem] flex-col gap-4 overflow-y-auto bg-white p-6 text-left text-sm text-gray-900 shadow-2xl"
    >
      <div class="flex items-center justify-between">
        <h3 class="text-lg font-semibold">Details</h3>
        <button ref={close} type="button" class="rounded border px-3 py-1 text-gray-700 hover:bg-gray-100" onClick={onClose}>
          Close
        </button>
      </div>
      <dl class="flex flex-col gap-3">
        {fields.map(([name, value]) => {
          const text = cellText(value);
          const label = readableLabel(name);
          const local = name.toLowerCase() === 'timestamp' ? formatTimestamp(value) : text;
          return (
            <div key={name}>
              <dt class="font-semibold text-gray-700">
                {label} <code class="text-xs font-normal text-gray-500">{name}</code>
              </dt>
              <dd class="flex items-start justify-between gap-2">
                <span class="break-words whitespace-pre-wrap">
                  {local}
                  {local !== text && <span class="block text-xs text-gray-500">as received: {text}</span>}
                </span>
                <CopyButton text={text} label={label} />
              </dd>
            </div>
          );
        })}
      </dl>
      {Related && <Related record={record} />}
    </div>
  );
}
