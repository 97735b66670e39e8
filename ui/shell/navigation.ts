import { listen } from './listen';
import { parseRouteLocation, sameRouteLocation } from './routeLocation';

/** Where the interface stands: the text after the address's "#" and the key of the history entry showing it. */
export interface HistoryPosition {
  fragment: string;
  entryKey: string;
}

interface EntryState {
  routeEntry: string;
  /** Reached because the service could not be reached; kept by the entry across a reload. */
  outage?: boolean;
}

const listeners = new Set<() => void>();
let keySerial = 0;

// Time plus a serial, so keys stay distinct from those of entries recorded before a reload.
function newEntryKey(): string {
  keySerial += 1;
  return `${Date.now().toString(36)}.${keySerial}`;
}

/** The current position. An entry the interface did not create (the first page load) gets a key here. */
export function currentPosition(): HistoryPosition {
  const fragment = location.hash.slice(1);
  const state = history.state as Partial<EntryState> | null;
  if (typeof state?.routeEntry === 'string') return { fragment, entryKey: state.routeEntry };
  const entryKey = newEntryKey();
  history.replaceState({ routeEntry: entryKey } satisfies EntryState, '');
  return { fragment, entryKey };
}

/** Moves to a route path, always as a new history entry. */
export function navigate(path: string, outage?: boolean): void {
  history.pushState({ routeEntry: newEntryKey(), outage } satisfies EntryState, '', `#${path}`);
  notify();
}

/**
 * What an in-app link does: a new history entry, unless the target is where the interface already stands
 * (path, query and fragment all equal), in which case the current entry is replaced and keeps its key.
 */
export function followLink(path: string): void {
  const target = new URL(`#${path}`, location.href).hash.slice(1);
  const here = parseRouteLocation(location.hash.slice(1));
  if (!sameRouteLocation(parseRouteLocation(target), here)) {
    navigate(path);
    return;
  }
  const { entryKey } = currentPosition();
  history.replaceState({ routeEntry: entryKey } satisfies EntryState, '', `#${path}`);
  notify();
}

export const reachedInOutage = () => (history.state as EntryState | null)?.outage === true;

/** Calls `listener` after every navigation and every history move; returns the unsubscribe call. */
export function subscribeToPosition(listener: () => void): () => void {
  listeners.add(listener);
  const stops = [listen('popstate', listener), listen('hashchange', listener)];
  return () => {
    listeners.delete(listener);
    stops.forEach((stop) => stop());
  };
}

function notify(): void {
  for (const listener of [...listeners]) listener();
}
