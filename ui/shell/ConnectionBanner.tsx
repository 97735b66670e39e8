import { useCallback, useLayoutEffect, useState } from 'preact/hooks';
import { getConfiguration } from '../service/configuration';
import { outageSince, retryNow, watchConnection } from '../service/connection';
import { SERVICE_BASE_URL } from '../service/serviceAddress';
import { formatTimeOfDay } from '../views/timestampText';
import { Link } from './Link';
import { startupRouteFor } from './startupRoute';
import { PlainButton } from '../theme/Button';

export const RETRY_MS = 5000;

/** A bar across the window, above the screen. */
export const BAR_LOOK = 'flex flex-wrap items-center gap-x-3 gap-y-1 border-b px-4 py-2 text-sm';
const BAR = `sticky top-0 z-20 ${BAR_LOOK}`;
export const ACTION = 'rounded border bg-white px-3 py-1 font-medium';

/**
 * The one sign, on every route, that the service is not answering: since when, when it is tried again, and a
 * retry at once. After a start-up that could not reach it, the onboarding route learns when contacts turn out
 * to be on record and offers the dashboard (the move stays the user's).
 */
export function ConnectionBanner({ afterOutage }: { afterOutage: boolean }) {
  const [since, setSince] = useState(outageSince);
  const [attempt, setAttempt] = useState(0);
  const [nextTry, setNextTry] = useState(0);
  const [onRecord, setOnRecord] = useState(false);
  useLayoutEffect(() => watchConnection(() => setSince(outageSince())), []);

  const probe = useCallback(
    () =>
      getConfiguration()
        .then(async (r) => afterOutage && r.ok && setOnRecord(startupRouteFor(await r.json()) === '/dashboard'))
        .catch(() => {}),
    [afterOutage],
  );
  useLayoutEffect(() => {
    setOnRecord(false);
    // Known to be down (the start-up check just failed): the retry timer asks; after a reload nothing is known yet.
    if (afterOutage && !outageSince()) void probe();
  }, [afterOutage, probe]);

  // While down, the service is tried again after each pause; Retry now tries at once and starts the pause anew.
  useLayoutEffect(() => {
    if (!since) return;
    setNextTry(Date.now() + RETRY_MS);
    const timer = setTimeout(() => {
      void probe();
      setAttempt((n) => n + 1);
    }, RETRY_MS);
    return () => clearTimeout(timer);
  }, [since, attempt, probe]);

  if (since) {
    return (
      <div class={`${BAR} border-red-300 bg-red-50 text-red-700`}>
        <p role="alert" class="font-medium">
          The Quellwatch service at {SERVICE_BASE_URL} has not answered since {formatTimeOfDay(since)}.
        </p>
        <span>Next try at {formatTimeOfDay(new Date(nextTry))}.</span>
        <PlainButton
          class={`${ACTION} border-red-300 hover:bg-red-100`}
          onClick={() => {
            void probe();
            retryNow();
            setAttempt((n) => n + 1);
          }}
        >
          Retry now
        </PlainButton>
      </div>
    );
  }
  return onRecord ? (
    <div role="status" class={`${BAR} border-green-300 bg-green-100 text-green-700`}>
      The service answers again and has alert contacts on record.
      <Link href="/dashboard" class={`${ACTION} border-green-300`}>
        Go to the dashboard
      </Link>
    </div>
  ) : null;
}
