import { useRef, useState } from 'preact/hooks';

/**
 * One save at a time. `saving` drives the disabled button; `isBusy` answers at once, before the next render,
 * so a second submission in the same moment is ignored as well.
 */
export function useSaving() {
  const [saving, setSaving] = useState(false);
  const busy = useRef(false);

  async function whileSaving(task: () => Promise<void>): Promise<void> {
    busy.current = true;
    setSaving(true);
    try {
      await task();
    } finally {
      busy.current = false;
      setSaving(false);
    }
  }

  return { saving, isBusy: () => busy.current, whileSaving };
}
