import { useEffect, useState } from 'preact/hooks';
import { ChannelNotice } from './ChannelNotice';
import { ConnectionBanner } from './ConnectionBanner';
import { currentPosition, reachedInOutage, subscribeToPosition, type HistoryPosition } from './navigation';
import { parseRouteLocation } from './routeLocation';
import { matchRoute } from './matchRoute';
import { ROUTE_PATHS, ROUTES } from './routes';

/**
 * The router: shows the screen of the current route, nothing for an unknown path. The screen is keyed by
 * its history entry, so moving back or forward mounts it afresh even when the route stays the same. The
 * connection banner stands above every screen, and past the start-up check the notice of failing alert channels.
 */
export function App() {
  const [position, setPosition] = useState<HistoryPosition>(currentPosition);

  useEffect(() => {
    const update = () => {
      const next = currentPosition();
      setPosition((shown) => (shown.fragment === next.fragment && shown.entryKey === next.entryKey ? shown : next));
    };
    const unsubscribe = subscribeToPosition(update);
    // A screen's own effect may have moved on before this subscription existed.
    update();
    return unsubscribe;
  }, []);

  const route = matchRoute(parseRouteLocation(position.fragment).pathname, ROUTE_PATHS);
  if (route === null) return null;
  const Screen = ROUTES[route];
  return (
    <>
      <ConnectionBanner afterOutage={route === '/onboarding' && reachedInOutage()} />
      {route !== '/' && <ChannelNotice onConfig={route === '/config'} />}
      <Screen key={position.entryKey} />
    </>
  );
}
