import { describe, expect, it } from 'vitest';
import { healthOf, readCapabilities, readChannels, readSources } from './serviceStatus';

describe('healthOf', () => {
  it.each([
    ['reading', 'ok'],
    ['Watching', 'ok'],
    ['scanning', 'ok'],
    ['failed', 'failing'],
    ['missing', 'failing'],
    ['no access', 'failing'],
    ['stopped', 'failing'],
    ['paused for maintenance', 'unknown'],
    ['', 'unknown'],
  ])('%s is %s', (state, health) => {
    expect(healthOf(state)).toBe(health);
  });
});

describe('readSources', () => {
  it.each([
    ['no answer', null],
    ['text', 'not found'],
    ['an object without sources', { version: 2 }],
    ['sources that are no list', { sources: { files: {} } }],
  ])('%s says nothing', (_name, body) => {
    expect(readSources(body)).toBeNull();
  });

  it('reads each source and the roots of a file watcher, and tolerates what it does not know', () => {
    const body = {
      sources: [
        {
          name: 'files',
          state: 'watching',
          method: 'fanotify',
          roots: [{ path: '/etc', state: 'watching', method: 'fanotify' }, { path: '/srv', state: 'missing' }, 'junk'],
          problems: ['2024-05-01T10:00:00Z first', '2024-05-01T10:01:00Z latest'],
        },
        { name: 'journal', state: 'no access', reason: 'Permission denied', behind: 12 },
        { name: 'remote', state: 'catching up' },
        { state: 3 },
        7,
      ],
      version: '2',
    };
    expect(readSources(body)).toEqual([
      {
        name: 'files',
        state: 'watching',
        health: 'ok',
        reason: '2024-05-01T10:01:00Z latest',
        roots: [
          { name: '/etc', state: 'watching', health: 'ok', reason: undefined },
          { name: '/srv', state: 'missing', health: 'failing', reason: undefined },
        ],
      },
      { name: 'journal', state: 'no access', health: 'failing', reason: 'Permission denied', roots: [] },
      { name: 'remote', state: 'catching up', health: 'unknown', reason: undefined, roots: [] },
      { name: '?', state: 'unknown', health: 'unknown', reason: undefined, roots: [] },
    ]);
  });

  it('keeps an empty list: a service that watches nothing says so', () => {
    expect(readSources({ sources: [] })).toEqual([]);
  });
});

describe('readChannels', () => {
  it('reads the entries with a channel and a known state, and nothing without the member', () => {
    expect(readChannels({ sources: [] })).toBeNull();
    expect(
      readChannels({
        channels: [
          { channel: 'telegram', state: 'failing', since: '2024-05-01T10:00:00Z', reason: 'token refused' },
          { channel: 'email', state: 'ok', extra: true },
          { channel: 'sms', state: 'degraded' },
          { state: 'failing' },
        ],
      }),
    ).toEqual([
      { channel: 'telegram', state: 'failing', since: '2024-05-01T10:00:00Z', reason: 'token refused' },
      { channel: 'email', state: 'ok', since: undefined, reason: undefined },
    ]);
  });
});

describe('readCapabilities', () => {
  it('reads the entries with a channel and a yes-or-no usable, and nothing without the member', () => {
    expect(readCapabilities({ sources: [] })).toBeNull();
    expect(readCapabilities(null)).toBeNull();
    expect(
      readCapabilities({
        capabilities: [
          { channel: 'email', usable: false, reason: 'no mail server set up' },
          { channel: 'sms', usable: true },
          { channel: 'telegram', usable: 'no' },
          { usable: false },
          'email',
        ],
      }),
    ).toEqual([
      { channel: 'email', usable: false },
      { channel: 'sms', usable: true },
    ]);
  });
});
