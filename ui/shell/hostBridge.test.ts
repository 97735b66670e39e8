import { afterEach, describe, expect, it, vi } from 'vitest';
import { nextDownload } from './hostBridge';

type Host = EventTarget & { postMessage: (text: string) => void };
const w = window as unknown as { chrome?: { webview?: Host } };

/** What WebView2 puts in the page: `chrome.webview`, whose "message" events carry the host's JSON as `data`. */
function windowsHost(): Host {
  const host = Object.assign(new EventTarget(), { postMessage: vi.fn() });
  w.chrome = { webview: host };
  return host;
}
const post = (host: Host, data: unknown) => host.dispatchEvent(new MessageEvent('message', { data }));
const settled = async <T>(promise: Promise<T>) => {
  let value: T | 'pending' = 'pending';
  promise.then((v) => (value = v));
  await new Promise((r) => setTimeout(r, 0));
  return value;
};

describe('nextDownload', () => {
  afterEach(() => {
    delete w.chrome;
  });

  it('hears the Windows host through chrome.webview messages, skipping other kinds', async () => {
    const host = windowsHost();
    const outcome = nextDownload();
    post(host, { kind: 'something-else' });
    post(host, 'not an object');
    expect(await settled(outcome)).toBe('pending');
    post(host, { kind: 'download', state: 'saved', fileName: 'events.csv', folder: 'C:\\Users\\ops\\Downloads' });
    expect(await settled(outcome)).toEqual({
      kind: 'download',
      state: 'saved',
      fileName: 'events.csv',
      folder: 'C:\\Users\\ops\\Downloads',
    });
  });

  it('hears the Linux host through the quellwatch-host event', async () => {
    const outcome = nextDownload();
    window.dispatchEvent(new CustomEvent('quellwatch-host', { detail: { kind: 'download', state: 'cancelled' } }));
    expect(await settled(outcome)).toEqual({ kind: 'download', state: 'cancelled' });
  });

  it('takes one outcome and stops listening', async () => {
    const host = windowsHost();
    const removed = vi.spyOn(host, 'removeEventListener');
    const outcome = nextDownload();
    post(host, { kind: 'download', state: 'failed', reason: 'the disk is full' });
    expect(await settled(outcome)).toEqual({ kind: 'download', state: 'failed', reason: 'the disk is full' });
    expect(removed).toHaveBeenCalledWith('message', expect.any(Function));
  });
});
