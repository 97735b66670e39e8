import { useState } from 'preact/hooks';
import { Link } from '../shell/Link';
import { AlertHistoryView, alertHistoryTable } from '../views/AlertHistoryView';
import { AnomalyLogView, anomalyLogTable } from '../views/AnomalyLogView';
import { cellText, fieldOf } from '../views/cellText';
import { EventStreamView } from '../views/EventStreamView';
import { useNewActivity, useOutageNotification, type WatchedList } from '../views/newActivity';
import { AnimatedPanel } from './AnimatedPanel';
import { Footer } from './Footer';
import { TabPill } from './TabPill';

type TabKey = 'anomalies' | 'events' | 'alerts';

const TABS: ReadonlyArray<[TabKey, string]> = [
  ['anomalies', 'Anomalies'],
  ['events', 'Events'],
  ['alerts', 'Alerts'],
];

const VIEWS = { anomalies: AnomalyLogView, events: EventStreamView, alerts: AlertHistoryView };

const onHost = (type: string, host: string) => (r: unknown) => `${cellText(fieldOf(r, type))} on ${cellText(fieldOf(r, host))}`;

const WATCHED: readonly WatchedList[] = [
  { key: 'anomalies', config: anomalyLogTable, one: 'anomaly', body: onHost('type', 'hostname') },
  { key: 'alerts', config: alertHistoryTable, one: 'alert', body: onHost('Type', 'Hostname') },
];

const HEADER_LINK = 'text-white/90 transition hover:text-white';

/** Left and right arrows (Home and End) move the focus along the pills; Enter or Space then chooses one. */
function movePillFocus(event: KeyboardEvent) {
  const pills = [...(event.currentTarget as HTMLElement).children] as HTMLElement[];
  const at = pills.indexOf(document.activeElement as HTMLElement);
  const to = { ArrowLeft: at - 1, ArrowRight: at + 1, Home: 0, End: -1 }[event.key];
  if (to === undefined) return;
  event.preventDefault();
  pills.at(to % pills.length)?.focus();
}

/** The three live tables as tabs; the tab is the screen's own and starts on the anomaly log at every visit. */
export function DashboardScreen() {
  const [tab, setTab] = useState<TabKey>('anomalies');
  // Asked for by the user, for this run.
  const [notify, setNotify] = useState(false);
  const [permission, setPermission] = useState(() => Notification.permission);
  const newIn = useNewActivity(WATCHED, tab, notify, (key) => setTab(key as TabKey));
  useOutageNotification(notify);
  return (
    <div class="flex min-h-screen flex-col bg-dashboard-gradient text-gray-900">
      <header class="bg-header-gradient px-8 py-6 text-white shadow-xl">
        <div class="flex items-center justify-between">
          <h1 class="text-3xl font-extrabold tracking-wide">Quellwatch Dashboard</h1>
          <nav class="flex gap-6 text-base font-medium">
            <Link href="/" class={HEADER_LINK}>
              Onboarding
            </Link>
            <Link href="/config" class={HEADER_LINK}>
              Configuration
            </Link>
          </nav>
        </div>
      </header>
      <main class="mx-auto w-full max-w-[80rem] grow px-6 py-10">
        <div class="mb-10 flex justify-center">
          <div class="flex gap-4 rounded-full bg-white/10 p-3 shadow-lg backdrop-blur-md" role="group" aria-label="Tables" onKeyDown={movePillFocus}>
            {TABS.map(([key, text]) => (
              <TabPill key={key} active={tab === key} text={text} count={newIn(key)} onClick={() => setTab(key)} />
            ))}
          </div>
        </div>
        <AnimatedPanel activeKey={tab} class="rounded-xl bg-white/95 p-6 shadow-2xl shadow-blue-200/40">
          {(key) => {
            const View = VIEWS[key];
            return <View />;
          }}
        </AnimatedPanel>
        <label class="mt-4 flex items-center justify-center gap-2 text-sm text-white">
          <input
            type="checkbox"
            checked={notify}
            onChange={(e) => {
              const box = e.currentTarget;
              setNotify(false);
              if (!box.checked) return;
              // Unticked until the answer: a refusal leaves the state as it was, so nothing would untick it.
              box.checked = false;
              void Notification.requestPermission().then((p) => {
                setPermission(p);
                setNotify(p === 'granted');
              });
            }}
          />
          Desktop notifications{permission === 'denied' ? ' (blocked)' : ''}
        </label>
      </main>
      <Footer variant="page" />
    </div>
  );
}
