import { describe, expect, it } from 'vitest';
import { testAlertOutcome } from './testAlert';

describe('testAlertOutcome', () => {
  it.each([
    [200, { results: [{ channel: 'email', outcome: 'sent' }, { channel: 'sms', outcome: 'sent' }] }, ['E-mail: sent', 'SMS: sent'], false],
    [
      200,
      { results: [{ channel: 'email', outcome: 'sent' }, { channel: 'telegram', outcome: 'failed', reason: 'chat not found' }] },
      ['E-mail: sent', 'Telegram: not sent (chat not found)'],
      true,
    ],
    [200, { results: [{ channel: 'pager', outcome: 'failed' }, 'junk'] }, ['pager: not sent'], true],
    [200, { results: [] }, ['No channel was tried'], true],
    [404, null, ['This service cannot send test alerts'], true],
    [409, { error: 'No alert contacts are stored: save them first' }, ['Test alert not sent (HTTP 409): No alert contacts are stored: save them first'], true],
    [429, { error: 'A test alert is being sent already' }, ['Test alert not sent (HTTP 429): A test alert is being sent already'], true],
    [403, { error: 'Only the operators of this machine may use the service' }, ['Test alert not sent (HTTP 403): Only the operators of this machine may use the service'], true],
    [500, null, ['Test alert not sent (HTTP 500)'], true],
    [200, { unexpected: true }, ['Test alert not sent (HTTP 200)'], true],
  ])('HTTP %i %j', (status, body, lines, failed) => {
    expect(testAlertOutcome(status, body)).toEqual({ lines, failed });
  });
});
