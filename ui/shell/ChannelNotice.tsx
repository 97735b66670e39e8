import { useLayoutEffect, useState } from 'preact/hooks';
import { derivedChannelHealth, watchDerivedHealth } from '../views/channelHealth';
import { visibleControls } from '../views/cellText';
import { formatTimestamp } from '../views/timestampText';
import { useServiceStatus } from '../views/useServiceStatus';
import { ACTION, BAR_LOOK } from './ConnectionBanner';
import { Link } from './Link';

/**
 * The sign, on every route, that alerts do not reach someone: which channel, since when and why. The service's own
 * word on its channels wins; without it, the deliveries of the alerts the console has read tell.
 */
export function ChannelNotice({ onConfig }: { onConfig: boolean }) {
  const { channels } = useServiceStatus();
  const [derived, setDerived] = useState(derivedChannelHealth);
  useLayoutEffect(() => watchDerivedHealth(() => setDerived(derivedChannelHealth())), []);
  const failing = (channels ?? derived).filter((c) => c.state === 'failing');
  if (!failing.length) return null;
  return (
    <div class={`${BAR_LOOK} border-red-300 bg-red-50 text-red-700`}>
      <div role="alert" class="min-w-0 grow font-medium break-words">
        {failing.map(({ channel, since, orEarlier, reason }) => (
          <p key={channel}>
            {`Alerts by ${channel} are not getting through`}
            {since && ` since ${formatTimestamp(since)}${orEarlier ? ' or earlier' : ''}`}
            {reason ? `: ${visibleControls(reason)}.` : '.'}
          </p>
        ))}
      </div>
      {!onConfig && (
        <Link href="/config" class={`${ACTION} border-red-300 hover:bg-red-100`}>
          Check the contacts
        </Link>
      )}
    </div>
  );
}
