import { describe, expect, it } from 'vitest';
import { testAlertOutcome } from './testAlert';

describe('testAlertOutcome', () => {
  it.each([
    [200, { results: [{ channel: 'email', outcome: 'sent' }, { channel: 'sms', outcome: 'sent' }] }, ['E-mail: sent', 'SMS: sent']],
    [
      200,
      { results: [{ channel: 'email', outcome: 'sent' }, { channel: 'telegram', outcome: 'failed', reason: 'chat not found' }] },
      ['E-mail: sent', 'Telegram: not sent (chat not found)'],
    ],
    [200, { results: [{ channel: 'pager', outcome: 'failed' }, 'junk'] }, ['pager: not sent']],
    [200, { results: [] }, ['No channel was tried']],
    [404, null, ['This service cannot send test alerts']],
    [409, { error: 'No alert contacts are stored: save them first' }, ['Test alert not sent (HTTP 409): No alert contacts are stored: save them first']],
    [429, { error: 'A test alert is being sent already' }, ['Test alert not sent (HTTP 429): A test alert is being sent already']],
    [403, { error: 'Only the operators of this machine may use the service' }, ['Test alert not sent (HTTP 403): Only the operators of this machine may use the service']],
    [500, null, ['Test alert not sent (HTTP 500)']],
    [200, { unexpected: true }, ['Test alert not sent (HTTP 200)']],
  ])('HTTP %i %j', (status, body, lines) => {
    expect(testAlertOutcome(status, body)).toEqual(lines);
  });
});
