import { useEffect } from 'preact/hooks';
import { outageSince } from '../service/connection';
import { navigate } from './navigation';
import { decideStartupRoute } from './startupRoute';

/** The first screen: one look at the stored contacts, then exactly one move onward. */
export function StartupRedirect() {
  useEffect(() => {
    void decideStartupRoute().then((route) => navigate(route, outageSince() !== null));
  }, []);

  return <div class="flex min-h-screen items-center justify-center text-gray-500">Loading Quellwatch…</div>;
}
