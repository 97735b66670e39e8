import { getConfiguration } from '../service/configuration';
import { isRecord } from '../service/jsonRecord';

export type StartupRoute = '/dashboard' | '/onboarding';

/**
 * Where a stored configuration sends the user: the dashboard only when both `Email` and `PhoneNumber`
 * (these capitalised names alone) are truthy in the JavaScript sense.
 */
export function startupRouteFor(record: unknown): StartupRoute {
  if (!isRecord(record)) return '/onboarding';
  const { Email, PhoneNumber } = record;
  return Email && PhoneNumber ? '/dashboard' : '/onboarding';
}

/** Asks the service once; a refusal, an unreachable service or an unreadable body all mean onboarding. */
export async function decideStartupRoute(request: () => Promise<Response> = getConfiguration): Promise<StartupRoute> {
  try {
    const response = await request();
    if (!response.ok) return '/onboarding';
    return startupRouteFor(await response.json());
  } catch {
    return '/onboarding';
  }
}
