import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import {
  getConfiguration,
  normaliseLoadedRecord,
  putConfiguration,
  type AlertContacts,
  type ConfigurationRecord,
} from '../service/configuration';
import { onRetry, outageSince, watchConnection } from '../service/connection';
import { errorText } from '../service/errorText';
import { readFailureMessage } from '../service/failureMessage';
import { Link } from '../shell/Link';
import { Button, PlainButton } from '../theme/Button';
import { sendTestAlert } from '../service/testAlert';
import { firstContactProblem } from './contactChecks';
import { contactWarnings } from './contactWarnings';
import { useServiceStatus } from '../views/useServiceStatus';
import { Footer } from './Footer';
import { fieldValue, LabeledInput, type FieldType } from './LabeledInput';
import { ReadOnlyNumberField } from './ReadOnlyNumberField';
import { useSaving } from './useSaving';

const SECTION_HEADING = 'text-lg font-semibold text-blue-700';
const GRID = 'grid grid-cols-1 gap-6 md:grid-cols-2';
const NOTE = 'mt-3 text-sm text-gray-500';
const THRESHOLDS = [
  ['Max Failed Logins', 'maxFailedLogins'],
  ['Max File Deletes', 'maxFileDeletes'],
  ['Max File Creates', 'maxFileCreates'],
  ['Max File Modifies', 'maxFileModifies'],
] as const;

async function loadRecord(): Promise<ConfigurationRecord> {
  const response = await getConfiguration();
  if (!response.ok) {
    // A refusal says why (a user the service does not answer is told how to be let in): shown after the status.
    const message = await readFailureMessage(response);
    throw new Error(`GET /api/configuration -> ${response.status}${message === null ? '' : `: ${message}`}`);
  }
  // A JSON null fails here with the engine's own message, like any other unreadable answer.
  return normaliseLoadedRecord(await response.json());
}

/** The stored alert contacts, editable, beside the thresholds the service manages. */
export function ConfigurationScreen() {
  const [record, setRecord] = useState<ConfigurationRecord | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const { saving, isBusy, whileSaving } = useSaving();
  // The boxes stand at the top of a long form: bring a new one into view (at 800x600 it is above it).
  const messageBox = useRef<HTMLDivElement>(null);
  useEffect(() => messageBox.current?.scrollIntoView({ block: 'nearest' }), [error, success]);

  const load = () => {
    setLoading(true);
    setError(null);
    loadRecord()
      .then(setRecord)
      .catch((failure: unknown) => setError(errorText(failure, 'Failed to load configuration')))
      .finally(() => setLoading(false));
  };
  useEffect(load, []);
  // Only the face without a record retries, on the user's word or by itself once the service answers again (the
  // banner's own tries find out when): a form being edited is never reloaded under the user.
  useLayoutEffect(() => {
    if (record !== null || loading) return;
    const stops = [onRetry(load), watchConnection(() => outageSince() === null && load())];
    return () => stops.forEach((stop) => stop());
  }, [record, loading]);

  const [test, setTest] = useState<string[] | 'sending' | null>(null);
  const runTest = () => {
    setTest('sending');
    sendTestAlert()
      .then(setTest)
      .catch((failure: unknown) => setTest([errorText(failure, 'Test alert failed')]));
  };
  const { capabilities } = useServiceStatus();
  const warnings = record ? contactWarnings(record, capabilities) : {};
  const edit = (member: keyof AlertContacts) => (value: string) =>
    setRecord((current) => (current === null ? current : { ...current, [member]: value }));

  const contactField = (member: keyof AlertContacts, caption: string, type: FieldType, placeholder: string) => (
    <LabeledInput
      caption={caption}
      type={type}
      value={fieldValue(record?.[member])}
      onChange={edit(member)}
      placeholder={placeholder}
      warning={warnings[member]}
    />
  );

  async function submit(event: SubmitEvent) {
    event.preventDefault();
    if (record === null || isBusy()) return;
    setError(null);
    setSuccess(null);
    const problem = firstContactProblem(record);
    if (problem !== null) {
      setError(problem);
      return;
    }
    await whileSaving(async () => {
      try {
        const response = await putConfiguration(record);
        // A refusal's body is the message, whole; an empty one leaves nothing to show.
        if (!response.ok) throw new Error(await response.text());
        setRecord(await response.json());
        setSuccess('Configuration saved successfully');
      } catch (failure) {
        setError(errorText(failure, 'Save failed'));
      }
    });
  }

  if (loading) return <div class="p-4">Loading…</div>;
  if (record === null) {
    return (
      <>
        <div class="p-4 text-red-600">{error || 'No configuration found.'}</div>
        <div class="flex items-center gap-4 px-4">
          <Button class="rounded px-3 py-1 text-sm" onClick={load}>
            Retry
          </Button>
          <Link href="/dashboard" class="text-sm font-medium text-blue-700">
            ← Back to Dashboard
          </Link>
        </div>
      </>
    );
  }

  return (
    <div class="flex min-h-screen flex-col bg-page-gradient text-gray-900">
      <header class="bg-header-gradient px-8 py-5 text-white shadow-md">
        <div class="flex items-center justify-between">
          <h1 class="text-2xl font-bold tracking-wide drop-shadow">Configuration</h1>
          <Link href="/dashboard" class="font-medium text-white/90 transition hover:text-white">
            ← Back to Dashboard
          </Link>
        </div>
      </header>

      <main class="flex flex-1 items-start justify-center px-6 py-10">
        <form
          class="flex w-full max-w-[48rem] flex-col gap-8 rounded-xl bg-white/95 p-8 shadow-lg shadow-blue-200/30"
          onSubmit={submit}
        >
          {error && (
            <div ref={messageBox} role="alert" class="rounded border border-red-300 bg-red-100 p-3 text-red-700">
              {error}
            </div>
          )}
          {success && (
            <div ref={messageBox} role="status" class="rounded border border-green-300 bg-green-100 p-3 text-green-700">
              {success}
            </div>
          )}

          <section>
            <h2 class={`mb-4 ${SECTION_HEADING}`}>Alert Thresholds (System-Controlled)</h2>
            <div class={GRID}>
              {THRESHOLDS.map(([caption, member]) => (
                <ReadOnlyNumberField key={member} caption={caption} value={record[member]} />
              ))}
            </div>
            <p class={NOTE}>These values are managed automatically by Quellwatch.</p>
          </section>

          <section>
            <h2 class={`mb-4 ${SECTION_HEADING}`}>Alert Contacts</h2>
            <div class={GRID}>
              {contactField('email', 'Email', 'email', 'you@example.com')}
              {contactField('phoneNumber', 'Phone (E.164)', 'tel', '+15551234567')}
            </div>
          </section>

          <section>
            <h2 class={`mb-2 ${SECTION_HEADING}`}>Telegram Alerts (Optional)</h2>
            <div class={GRID}>
              {contactField('telegramBotToken', 'Telegram Bot Token', 'secret', '123456:ABC-DEF...')}
              {contactField('telegramChatId', 'Telegram Chat ID', 'text', '123456789')}
            </div>
            <p class={NOTE}>
              You must open the bot in Telegram and press <strong>Start</strong> before alerts can be delivered.
            </p>
          </section>

          <div class="flex flex-wrap items-start justify-end gap-3">
            {/* To the contacts as saved, right away; each channel says how it went. */}
            {test && test !== 'sending' && (
              <ul role="status" class="mr-auto text-sm text-red-700">
                {test.map((line) => (
                  <li key={line} class={line.endsWith(': sent') ? 'text-green-700' : ''}>
                    {line}
                  </li>
                ))}
              </ul>
            )}
            <PlainButton
              class="rounded-lg border border-gray-300 px-4 py-2.5 text-sm font-medium text-gray-700 transition hover:bg-gray-100 disabled:opacity-50"
              disabled={test === 'sending'}
              onClick={runTest}
            >
              {test === 'sending' ? 'Sending test alert…' : 'Send test alert'}
            </PlainButton>
            <Button type="submit" disabled={saving} class="rounded-lg px-6 py-2.5 font-medium shadow-md transition">
              {saving ? 'Saving…' : 'Save'}
            </Button>
          </div>
        </form>
      </main>

      <Footer variant="page" />
    </div>
  );
}
