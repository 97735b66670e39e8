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

/** The next download outcome the host reports, as a "quellwatch-host" event. */
export const nextDownload = () =>
  new Promise<HostDownload>((resolve) => {
    const stop = listen<CustomEvent>('quellwatch-host', (event) => {
      const detail = event.detail as HostDownload | undefined;
      if (detail?.kind !== 'download') return;
      stop();
      resolve(detail);
    });
  });
