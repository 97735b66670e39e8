import { describe, expect, it } from 'vitest';
import { deliveryCsv, deliveryOf, deliveryRowText, deliveryTone, deliveryWords, type Delivery } from './delivery';

const time = (instant: Date) => instant.toISOString().slice(11, 19);
const at = '2024-05-01T10:20:31.000Z';
const next = '2024-05-01T10:25:00Z';

describe('deliveryOf', () => {
  it.each([
    ['no Delivery member', {}, null],
    ['a Delivery that is text', { Delivery: 'sent' }, null],
    ['a Delivery without a state', { Delivery: { at } }, null],
    ['not an object at all', null, null],
    ['a state alone', { Delivery: { state: 'not sent' } }, { state: 'not sent' }],
    ['empty and non-text members are left out', { Delivery: { state: 'sent', at: '', reason: 3, nextAttempt: null } }, { state: 'sent' }],
    ['every member', { Delivery: { state: 'queued', at, reason: 'x', nextAttempt: next, other: 1 } }, { state: 'queued', at, reason: 'x', nextAttempt: next }],
  ])('%s', (_name, alert, expected) => {
    const d = deliveryOf(alert);
    expect(d && Object.fromEntries(Object.entries(d).filter(([, v]) => v !== undefined))).toEqual(expected);
  });
});

describe('delivery texts', () => {
  it.each<[string, Delivery, string, string, string]>([
    ['delivered', { state: 'sent', at }, 'done', 'Delivered', 'Delivered at 10:20:31'],
    ['queued for its first try', { state: 'queued' }, 'waiting', 'Queued', 'Queued'],
    ['queued with its next try', { state: 'queued', nextAttempt: next }, 'waiting', 'Queued · next try 10:25:00', 'Queued, next try at 10:25:00'],
    [
      'queued again after a failed try',
      { state: 'queued', nextAttempt: next, reason: 'timed out' },
      'waiting',
      'Queued · next try 10:25:00',
      'Queued, next try at 10:25:00; the last try failed: timed out',
    ],
    ['a next try that is no time is not shown', { state: 'queued', nextAttempt: 'soon' }, 'waiting', 'Queued', 'Queued'],
    ['being sent', { state: 'sending' }, 'waiting', 'Sending', 'Sending'],
    ['failed with its reason', { state: 'failed', at, reason: 'no mail server set' }, 'failed', 'Failed: no mail server set', 'Failed at 10:20:31: no mail server set'],
    ['failed without a reason', { state: 'failed' }, 'failed', 'Failed', 'Failed'],
    ['not sent', { state: 'not sent' }, 'waiting', 'Not sent', 'Not sent'],
    ['a state this console does not know, as received', { state: 'bounced', reason: 'mailbox full' }, 'other', 'bounced', 'bounced; reason: mailbox full'],
  ])('%s', (_name, d, tone, row, words) => {
    expect([deliveryTone(d), deliveryRowText(d, time), deliveryWords(d, time)]).toEqual([tone, row, words]);
  });

  it('writes times into the export as the service sent them, and nothing for an alert without a delivery', () => {
    expect(deliveryCsv({ Delivery: { state: 'failed', at: '2024-05-01T10:20:31Z', reason: 'bad token' } })).toBe('Failed at 2024-05-01T10:20:31Z: bad token');
    expect(deliveryCsv({ Channel: 'Email' })).toBe('');
  });
});
