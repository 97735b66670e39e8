import { useRef } from 'preact/hooks';

/** A ref that always holds the value of the latest render, for timers and listeners set up once. */
export function useLatest<T>(value: T) {
  const latest = useRef(value);
  latest.current = value;
  return latest;
}
