import { listen } from './listen';

/** How the desktop host says a download it offered ended; a plain browser says nothing of the kind. */
export interface HostDownload {
  kind: 'download';
  state: 'saved' | 'cancelled' | 'failed';
  fileName?: string;
  folder?: string;
  reason?: string;
}

interface Channel {
  postMessage(text: string): void;
}

const channel = () => {
  const w = window as { webkit?: { messageHandlers?: { quellwatch?: Channel } }; chrome?: { webview?: Channel } };
  return w.webkit?.messageHandlers?.quellwatch ?? w.chrome?.webview;
};

/** Inside the desktop host, which reports how a download ended. */
export const inHost = () => !!channel();

/** The page never names a path: the host opens the folder of the file it saved last. */
export const openDownloadFolder = () => channel()?.postMessage('{"kind":"open-download-folder"}');

/**
 * The next download outcome the host reports: the Linux host dispatches a "quellwatch-host" event on the window, the
 * Windows host posts a web message (a "message" event of `chrome.webview`, the object in its `data`).
 */
export const nextDownload = () =>
  new Promise<HostDownload>((resolve) => {
    const take = (detail: HostDownload | undefined) => {
      if (detail?.kind !== 'download') return;
      stops.forEach((stop) => stop());
      resolve(detail);
    };
    const webview = (window as { chrome?: { webview?: EventTarget } }).chrome?.webview;
    const stops = [
      listen<CustomEvent>('quellwatch-host', (event) => take(event.detail as HostDownload | undefined)),
      ...(webview ? [listen<MessageEvent>('message', (event) => take(event.data as HostDownload | undefined), webview)] : []),
    ];
  });
