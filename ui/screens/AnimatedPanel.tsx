import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { useLatest } from '../views/useLatest';

export const PANEL_MOVE_MS = 250;
const EASE_OUT = 'cubic-bezier(0, 0, 0.58, 1)';
const frame = (opacity: number, y: number): Keyframe => ({ opacity, transform: `translateY(${y}px)` });
const INITIAL = frame(0, 10);
const SHOWN = frame(1, 0);
const GONE = frame(0, -10);

function move(el: HTMLElement | null, from: Keyframe, to: Keyframe) {
  if (!el?.animate) return; // test DOMs without the Web Animations API
  // The newer animation overrides the one it interrupts, which the browser then discards.
  el.animate([from, to], { duration: PANEL_MOVE_MS, easing: EASE_OUT, fill: 'both' });
}

// A move that interrupts another starts from wherever the panel is drawn now.
function moveFromHere(el: HTMLElement | null, to: Keyframe) {
  const style = el && getComputedStyle(el);
  move(el, style ? { opacity: style.opacity, transform: style.transform } : SHOWN, to);
}

interface AnimatedPanelProps<Key extends string> {
  activeKey: Key;
  class?: string;
  children: (key: Key) => ComponentChildren;
}

/**
 * Shows one keyed panel at a time. On a key change the mounted panel leaves first and only then is the
 * panel of the latest key mounted to enter; keys chosen while it leaves are skipped, and choosing the
 * leaving panel's own key again brings it back in place. The sequence runs on timers (so a fake clock
 * drives it); the Web Animations API only draws the moves.
 */
export function AnimatedPanel<Key extends string>({ activeKey, class: className, children }: AnimatedPanelProps<Key>) {
  const [mountedKey, setMountedKey] = useState(activeKey);
  const panel = useRef<HTMLDivElement>(null);
  const latestKey = useLatest(activeKey);
  const leaveTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useLayoutEffect(() => move(panel.current, INITIAL, SHOWN), [mountedKey]);

  useLayoutEffect(() => {
    const leaving = leaveTimer.current !== undefined;
    if (activeKey !== mountedKey && !leaving) {
      moveFromHere(panel.current, GONE);
      leaveTimer.current = setTimeout(() => {
        leaveTimer.current = undefined;
        setMountedKey(latestKey.current);
      }, PANEL_MOVE_MS);
    } else if (activeKey === mountedKey && leaving) {
      clearTimeout(leaveTimer.current);
      leaveTimer.current = undefined;
      moveFromHere(panel.current, SHOWN);
    }
    // When mountedKey catches up it equals activeKey with no timer pending: neither branch runs.
  }, [activeKey, mountedKey, latestKey]);

  useEffect(() => () => clearTimeout(leaveTimer.current), []);

  return (
    <div key={mountedKey} ref={panel} class={className}>
      {children(mountedKey)}
    </div>
  );
}
