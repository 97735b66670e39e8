import { describe, expect, it } from 'vitest';
import { channelHealthOf } from './channelHealth';

/** An alert on `channel` at minute `minute` with a delivery. */
const alert = (channel: string, minute: number, Delivery: unknown) => ({
  Id: `${channel}${minute}`,
  Timestamp: `2024-05-01T10:${String(minute).padStart(2, '0')}:00Z`,
  Channel: channel,
  Delivery,
});
const sent = { state: 'sent' };
const failed = (minute: number, reason = 'bad token') => ({ state: 'failed', at: `2024-05-01T10:${minute}:05Z`, reason });

describe('channelHealthOf', () => {
  it.each([
    ['the newest try got through', [alert('Email', 30, sent), alert('Email', 20, failed(20))], [{ channel: 'Email', state: 'ok' }]],
    [
      'failing since the oldest failure after the last delivery, with the newest reason',
      [alert('Telegram', 40, failed(40, 'token refused')), alert('Telegram', 30, failed(30, 'older')), alert('Telegram', 20, sent), alert('Telegram', 10, failed(10))],
      [{ channel: 'Telegram', state: 'failing', since: '2024-05-01T10:30:05Z', reason: 'token refused' }],
    ],
    [
      'no delivery known to have got through: or earlier',
      [alert('SMS', 10, failed(10, 'no gateway'))],
      [{ channel: 'SMS', state: 'failing', since: '2024-05-01T10:10:05Z', reason: 'no gateway', orEarlier: true }],
    ],
    [
      'alerts waiting for a first try do not count either way',
      [alert('Email', 50, { state: 'queued' }), alert('Email', 45, { state: 'sending' }), alert('Email', 40, { state: 'not sent' }), alert('Email', 30, sent)],
      [{ channel: 'Email', state: 'ok' }],
    ],
    [
      'a try queued again after failing counts as failed, since its alert',
      [alert('Email', 40, { state: 'queued', reason: 'connection refused' }), alert('Email', 30, sent)],
      [{ channel: 'Email', state: 'failing', since: '2024-05-01T10:40:00Z', reason: 'connection refused' }],
    ],
    [
      'channels apart, grouped without regard to case, in whatever order the alerts came',
      [alert('email', 10, failed(10)), alert('SMS', 20, sent), alert('Email', 30, sent)],
      [
        { channel: 'Email', state: 'ok' },
        { channel: 'SMS', state: 'ok' },
      ],
    ],
    ['alerts without a delivery or a channel say nothing', [{ Id: 1, Channel: 'Email' }, alert('', 10, failed(10))], []],
  ])('%s', (_name, alerts, expected) => {
    expect(channelHealthOf(alerts)).toEqual(expected);
  });
});
