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
 * Hands each message of `kind` the host sends to `take` until the returned function is called: the Linux host
 * dispatches a "quellwatch-host" event on the window, the Windows host posts a web message (a "message" event of
 * `chrome.webview`, the object in its `data`).
 */
export const onHost = <T extends { kind: string }>(kind: T['kind'], take: (detail: T) => void) => {
  const pass = (detail?: T) => detail?.kind === kind && take(detail);
  const webview = (window as { chrome?: { webview?: EventTarget } }).chrome?.webview;
  const stops = [
    listen<CustomEvent>('quellwatch-host', (event) => pass(event.detail)),
    ...(webview ? [listen<MessageEvent>('message', (event) => pass(event.data), webview)] : []),
  ];
  return () => stops.forEach((stop) => stop());
};

/** The next download outcome the host reports. */
export const nextDownload = () =>
  new Promise<HostDownload>((resolve) => {
    const stop = onHost<HostDownload>('download', (detail) => {
      stop();
      resolve(detail);
    });
  });
