import type { WatchedPlace } from '../service/serviceStatus';
import { visibleControls } from './cellText';
import { useServiceStatus } from './useServiceStatus';

const LOOK = { ok: '', failing: 'font-semibold text-red-600', unknown: 'text-gray-700' };

const placeText = ({ name, state }: WatchedPlace, reason?: string) =>
  visibleControls(`${name} (${state}${reason ? `: ${reason}` : ''})`);

/**
 * Beside a live table, what the service watches: each source and folder with its state. None, or one not read, is a
 * warning: a quiet table then says nothing about the machine. Absent when the service does not say.
 */
export function WatchedSources() {
  const { sources } = useServiceStatus();
  if (!sources) return null;
  const failing = sources.flatMap((s) => [s, ...s.roots]).filter((p) => p.health === 'failing');
  return (
    <div class="mb-3 text-xs text-gray-500">
      {(sources.length === 0 || failing.length > 0) && (
        <p role="alert" class="mb-1 rounded border border-red-300 bg-red-50 px-3 py-2 text-sm break-words text-red-700">
          {sources.length === 0
            ? '⚠ The service watches no sources: no events can arrive, so a quiet table says nothing.'
            : `⚠ Not watched: ${failing.map((p) => placeText(p, p.reason)).join('; ')}. Events from there cannot arrive.`}
        </p>
      )}
      {sources.length > 0 && (
        <p class="break-words">
          Watching:{' '}
          {sources.map((s, i) => (
            <span key={i}>
              {i > 0 && ' · '}
              <span class={LOOK[s.health]}>{placeText(s)}</span>
              {s.roots.map((r, j) => (
                <span key={j}>
                  {j ? ', ' : ': '}
                  <span class={LOOK[r.health]}>{placeText(r)}</span>
                </span>
              ))}
            </span>
          ))}
        </p>
      )}
    </div>
  );
}
