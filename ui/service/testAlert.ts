import { isRecord } from './jsonRecord';
import { serviceFetch } from './connection';
import { serviceUrl } from './serviceAddress';

const CHANNEL_NAMES: Record<string, string> = { email: 'E-mail', sms: 'SMS', telegram: 'Telegram' };

/** What a test alert came to, as lines to show; `failed` when any channel, or the request, failed. */
export interface TestAlertOutcome {
  lines: string[];
  failed: boolean;
}

/**
 * The answer to POST /alerts/test in words: each channel's outcome from a 200, the service's own `error` text for a
 * refusal (no contacts stored, a test already running, not allowed), and a service without the route said so.
 */
export function testAlertOutcome(status: number, body: unknown): TestAlertOutcome {
  if (status === 200 && isRecord(body) && Array.isArray(body.results)) {
    const results = body.results.filter(isRecord);
    const lines = results.map(({ channel, outcome, reason }) => {
      const name = CHANNEL_NAMES[String(channel)] ?? String(channel);
      return outcome === 'sent' ? `${name}: sent` : `${name}: not sent${typeof reason === 'string' && reason ? ` (${reason})` : ''}`;
    });
    return { lines: lines.length ? lines : ['No channel was tried'], failed: !lines.length || results.some((r) => r.outcome !== 'sent') };
  }
  if (status === 404) return { lines: ['This service cannot send test alerts'], failed: true };
  const said = isRecord(body) && typeof body.error === 'string' && body.error ? body.error : '';
  return { lines: [`Test alert not sent (HTTP ${status})${said ? `: ${said}` : ''}`], failed: true };
}

/** Sends one test message to every stored contact now and waits for each channel's outcome. */
export async function sendTestAlert(): Promise<TestAlertOutcome> {
  const response = await serviceFetch(serviceUrl('/alerts/test'), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: '{}',
  });
  let body: unknown = null;
  try {
    body = await response.json();
  } catch {
    // Not JSON: the status alone speaks.
  }
  return testAlertOutcome(response.status, body);
}
