import { afterEach, describe, expect, it, vi } from 'vitest';

// The state is the module's own: each case starts from a fresh copy.
afterEach(() => {
  vi.resetModules();
  vi.unstubAllGlobals();
});
const fresh = () => import('./connection');
const at = (s: number) => new Date(Date.UTC(2024, 4, 1, 10, 0, s));

describe('connection state', () => {
  it.each<[string, Array<[number, boolean, number]>, number | null, number]>([
    ['a failure starts an outage', [[1, false, 1]], 1, 1],
    ['later failures keep its start', [[1, false, 1], [2, false, 5], [3, false, 9]], 1, 1],
    ['an answer ends it', [[1, false, 1], [2, true, 5]], null, 2],
    ['an older request failing late says nothing', [[2, true, 5], [1, false, 9]], null, 0],
    ['an older answer arriving late does not end an outage', [[2, false, 5], [1, true, 9]], 5, 1],
  ])('%s', async (_name, outcomes, since, changes) => {
    const c = await fresh();
    const seen = vi.fn();
    c.watchConnection(seen);
    for (const [serial, answered, second] of outcomes) c.noteOutcome(serial, answered, at(second));
    expect(c.outageSince()).toEqual(since === null ? null : at(since));
    expect(seen).toHaveBeenCalledTimes(changes);
  });

  it('serviceFetch counts a refused connection as an outage and any HTTP answer, an error status too, as answered', async () => {
    const c = await fresh();
    vi.stubGlobal('fetch', vi.fn().mockRejectedValueOnce(new TypeError('Failed to fetch')).mockResolvedValueOnce(new Response('', { status: 503 })));
    await expect(c.serviceFetch('http://127.0.0.1:5213/api/events')).rejects.toThrow('Failed to fetch');
    expect(c.outageSince()).not.toBeNull();
    expect((await c.serviceFetch('http://127.0.0.1:5213/api/events')).status).toBe(503);
    expect(c.outageSince()).toBeNull();
  });

  it('Retry now runs what each screen registered, until it leaves', async () => {
    const c = await fresh();
    const table = vi.fn();
    const screen = vi.fn();
    c.onRetry(table);
    const leave = c.onRetry(screen);
    c.retryNow();
    leave();
    c.retryNow();
    expect(table).toHaveBeenCalledTimes(2);
    expect(screen).toHaveBeenCalledTimes(1);
  });
});
