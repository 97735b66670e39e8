import { afterEach, describe, expect, it } from 'vitest';
import { anomalyWindow, isAlertFor, isEventInWindow } from './anomalyWindow';

const at = (iso: string) => new Date(iso).getTime();

describe('anomalyWindow', () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  it.each([
    ['UTC', 'in the middle of a day', '2024-05-01T10:20:30Z', '2024-05-01', '2024-05-01'],
    ['UTC', 'crossing midnight', '2024-05-01T00:02:00Z', '2024-04-30', '2024-05-01'],
    ['Asia/Tokyo', 'a UTC day that is the next local day', '2024-05-01T20:00:00Z', '2024-05-01', '2024-05-02'],
    ['America/New_York', 'a local day that is the previous UTC day', '2024-05-01T02:00:00Z', '2024-04-30', '2024-05-01'],
  ])('%s, %s', (tz, _name, timestamp, startDate, endDate) => {
    process.env.TZ = tz;
    expect(anomalyWindow(timestamp)).toEqual({ from: at(timestamp) - 300_000, to: at(timestamp), startDate, endDate });
  });

  it('reaches past the timestamp by `after`, the days following', () => {
    process.env.TZ = 'UTC';
    expect(anomalyWindow('2024-05-01T23:58:00Z', 300_000)).toEqual({
      from: at('2024-05-01T23:53:00Z'),
      to: at('2024-05-02T00:03:00Z'),
      startDate: '2024-05-01',
      endDate: '2024-05-02',
    });
  });

  it.each([[undefined], ['yesterday'], [1714558830]])('none for %j', (timestamp) => {
    expect(anomalyWindow(timestamp)).toBeNull();
  });
});

describe('what belongs to an anomaly of web-1 at 10:20:30Z', () => {
  const anomaly = { timestamp: '2024-05-01T10:20:30Z', hostname: 'web-1', type: 'FileDeleteBurst' };
  const window = anomalyWindow(anomaly.timestamp)!;

  it.each([
    ['at the anomaly', { Timestamp: '2024-05-01T10:20:30Z', Hostname: 'web-1' }, true],
    ['five minutes before, exactly', { Timestamp: '2024-05-01T10:15:30Z', Hostname: 'WEB-1' }, true],
    ['a second too early', { Timestamp: '2024-05-01T10:15:29Z', Hostname: 'web-1' }, false],
    ['a second after', { Timestamp: '2024-05-01T10:20:31Z', Hostname: 'web-1' }, false],
    ['in an offset', { Timestamp: '2024-05-01T12:18:00+02:00', Hostname: 'web-1' }, true],
    ['another host whose text matched the search', { Timestamp: '2024-05-01T10:19:00Z', Hostname: 'web-10' }, false],
    ['no timestamp', { Hostname: 'web-1' }, false],
  ])('event %s: %s', (_name, event, expected) => {
    expect(isEventInWindow(event, anomaly.hostname, window)).toBe(expected);
  });

  it.each([
    ['at its time', { timestamp: '2024-05-01T10:20:30Z', hostname: 'WEB-1' }, true],
    ['of another host', { timestamp: '2024-05-01T10:20:30Z', hostname: 'web-2' }, false],
    ['capitalised fields are not read', { Timestamp: '2024-05-01T10:20:30Z', Hostname: 'web-1' }, false],
  ])('anomaly under lower-case names %s: %s', (_name, record, expected) => {
    expect(isEventInWindow(record, 'web-1', window, ['timestamp', 'hostname'])).toBe(expected);
  });

  it.each([
    ['raised with it', { Timestamp: '2024-05-01T10:20:30Z', Hostname: 'web-1', Type: 'FileDeleteBurst' }, true],
    ['raised a minute later', { Timestamp: '2024-05-01T10:21:30Z', Hostname: 'web-1', Type: 'filedeleteburst' }, true],
    ['raised before it', { Timestamp: '2024-05-01T10:20:00Z', Hostname: 'web-1', Type: 'FileDeleteBurst' }, false],
    ['of another type', { Timestamp: '2024-05-01T10:20:30Z', Hostname: 'web-1', Type: 'FailedLogin' }, false],
    ['of another host', { Timestamp: '2024-05-01T10:20:30Z', Hostname: 'web-2', Type: 'FileDeleteBurst' }, false],
  ])('alert %s: %s', (_name, alert, expected) => {
    expect(isAlertFor(alert, anomaly, window)).toBe(expected);
  });
});
