import { isRecord } from './jsonRecord';
import { serviceFetch } from './connection';
import { serviceUrl } from './serviceAddress';

const CHANNEL_NAMES: Record<string, string> = { email: 'E-mail', sms: 'SMS', telegram: 'Telegram' };

/**
 * The answer to POST /alerts/test in words: each channel's outcome from a 200, the service's own `error` text for a
 * refusal (no contacts stored, a test already running, not allowed), and a service without the route said so.
 */
export function testAlertOutcome(status: number, body: unknown): string[] {
  if (status === 200 && isRecord(body) && Array.isArray(body.results)) {
    const lines = body.results.filter(isRecord).map(({ channel, outcome, reason }) => {
      const name = CHANNEL_NAMES[String(channel)] ?? String(channel);
      return outcome === 'sent' ? `${name}: sent` : `${name}: not sent${typeof reason === 'string' && reason ? ` (${reason})` : ''}`;
    });
    return lines.length ? lines : ['No channel was tried'];
  }
  if (status === 404) return ['This service cannot send test alerts'];
  const said = isRecord(body) && typeof body.error === 'string' && body.error ? body.error : '';
  return [`Test alert not sent (HTTP ${status})${said ? `: ${said}` : ''}`];
}

/** Sends one test message to every stored contact now and waits for each channel's outcome, as lines to show. */
export async function sendTestAlert(): Promise<string[]> {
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
