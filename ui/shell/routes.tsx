import type { ComponentType } from 'preact';
import { StartupRedirect } from './StartupRedirect';
import { OnboardingScreen } from '../screens/OnboardingScreen';
import { ConfigurationScreen } from '../screens/ConfigurationScreen';
import { DashboardScreen } from '../screens/DashboardScreen';
import { EventStreamView } from '../views/EventStreamView';
import { AlertHistoryView } from '../views/AlertHistoryView';

/** The six routes; any other path shows nothing. */
export const ROUTES = {
  '/': StartupRedirect,
  '/config': ConfigurationScreen,
  '/onboarding': OnboardingScreen,
  '/events': EventStreamView,
  '/alerts': AlertHistoryView,
  '/dashboard': DashboardScreen,
} satisfies Record<string, ComponentType>;

export type RoutePath = keyof typeof ROUTES;

export const ROUTE_PATHS = Object.keys(ROUTES) as RoutePath[];
