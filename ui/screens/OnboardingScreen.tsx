import { useEffect, useRef, useState } from 'preact/hooks';
import { postConfiguration, type AlertContacts } from '../service/configuration';
import { errorText } from '../service/errorText';
import { navigate } from '../shell/navigation';
import { Button } from '../theme/Button';
import { withValue } from '../theme/withValue';
import { hasAlertMethod, NO_ALERT_METHOD_MESSAGE } from './alertMethods';
import { ContactWarning } from './ContactWarning';
import { contactWarnings } from './contactWarnings';
import { Footer } from './Footer';
import { useServiceStatus } from '../views/useServiceStatus';
import { SecretInput } from './SecretInput';
import { useSaving } from './useSaving';

const EMPTY_CONTACTS: AlertContacts = { email: '', phoneNumber: '', telegramBotToken: '', telegramChatId: '' };

const FIELD = 'w-full rounded-md border border-gray-300 p-2';
const FOCUS_RING_FIELD = `${FIELD} focus-ring transition`;

/** First run: the user names at least one way to be alerted, stored with one POST, then on to the dashboard. */
export function OnboardingScreen() {
  const [contacts, setContacts] = useState<AlertContacts>(EMPTY_CONTACTS);
  const [error, setError] = useState<string | null>(null);
  const { saving, isBusy, whileSaving } = useSaving();
  const firstField = useRef<HTMLInputElement>(null);
  useEffect(() => firstField.current?.focus(), []);

  const edit = (member: keyof AlertContacts) => (value: string) => setContacts((c) => ({ ...c, [member]: value }));
  const onInput = (member: keyof AlertContacts) => withValue(edit(member));
  const warnings = contactWarnings(contacts, useServiceStatus().capabilities);

  async function submit(event: SubmitEvent) {
    event.preventDefault();
    if (isBusy()) return;
    setError(null);
    if (!hasAlertMethod(contacts)) {
      setError(NO_ALERT_METHOD_MESSAGE);
      return;
    }
    await whileSaving(async () => {
      try {
        const response = await postConfiguration(contacts);
        if (response.ok) {
          navigate('/dashboard');
          return;
        }
        const body = await response.json();
        setError(body.error ? String(body.error) : 'Failed to save configuration');
      } catch (failure) {
        setError(errorText(failure));
      }
    });
  }

  return (
    <div class="flex min-h-screen justify-center bg-page-gradient px-4 py-6 text-gray-800">
      <div class="flex w-full max-w-[28rem] flex-col gap-4 self-center rounded-2xl bg-white/95 p-6 text-center shadow-xl shadow-blue-200/40">
        <div class="flex flex-col items-center gap-1">
          <div class="flex size-12 items-center justify-center rounded-full bg-blue-100 shadow-md" aria-hidden="true">
            <span class="text-2xl text-blue-600">🛡️</span>
          </div>
          <h1 class="text-xl font-bold text-gray-900">Welcome to Quellwatch</h1>
          <p class="text-xs text-gray-500">Choose how you want to receive security alerts.</p>
        </div>

        <form class="flex flex-col gap-3 text-left" onSubmit={submit}>
          <div>
            <label for="onboarding-email" class="mb-1 block text-sm font-medium">
              Email (Required)
            </label>
            <input
              id="onboarding-email"
              ref={firstField}
              type="email"
              class={FOCUS_RING_FIELD}
              placeholder="you@example.com"
              value={contacts.email}
              onInput={onInput('email')}
            />
            <ContactWarning text={warnings.email} />
          </div>

          <div>
            <label for="onboarding-phone" class="mb-0.5 block text-sm font-medium">
              Phone number (optional)
            </label>
            <p id="onboarding-phone-help" class="mb-1 text-[11px] text-gray-500">
              Used for SMS alerts only if an SMS provider is configured.
            </p>
            <input
              id="onboarding-phone"
              type="text"
              class={FOCUS_RING_FIELD}
              placeholder="+15551234567"
              aria-describedby="onboarding-phone-help"
              value={contacts.phoneNumber}
              onInput={onInput('phoneNumber')}
            />
            <ContactWarning text={warnings.phoneNumber} />
          </div>

          <div class="rounded-lg border border-blue-200 bg-blue-50 p-3">
            <h3 class="mb-1 text-sm font-semibold text-blue-800">Telegram Alerts (Recommended)</h3>
            <p class="mb-2 text-[11px] text-blue-700">Instant, reliable alerts without carrier delays or SMS filtering.</p>
            <SecretInput
              class="mb-1"
              inputClass={FIELD}
              placeholder="Telegram Bot Token"
              aria-label="Telegram Bot Token"
              value={contacts.telegramBotToken}
              onValue={edit('telegramBotToken')}
            />
            <ContactWarning text={warnings.telegramBotToken} />
            <input
              type="text"
              class={FIELD}
              placeholder="Telegram Chat ID"
              aria-label="Telegram Chat ID"
              value={contacts.telegramChatId}
              onInput={onInput('telegramChatId')}
            />
            <ContactWarning text={warnings.telegramChatId} />
            <p class="mt-1 text-[11px] text-blue-700">
              You must open the bot in Telegram and press <b>Start</b> before messages can be delivered.
            </p>
          </div>

          {error && (
            <p role="alert" class="rounded-md border border-red-300 bg-red-50 px-3 py-2 text-xs text-red-600">
              {error}
            </p>
          )}

          <Button type="submit" disabled={saving} class="w-full rounded-lg py-2 text-sm font-medium shadow-md transition">
            {saving ? 'Saving...' : 'Save & Continue'}
          </Button>
        </form>

        <Footer variant="onboarding" />
      </div>
    </div>
  );
}
