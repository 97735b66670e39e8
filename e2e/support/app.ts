// Serves the built interface (dist/) the way the host does, and drives it in Debian's Chromium.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type ConsoleMessage, type Page } from 'playwright-core';
import { contentSecurityPolicy } from '../../common/shared_constants.json';

export const DIST = fileURLToPath(new URL('../../dist', import.meta.url));

// The same policy the host sends with the page (one source for both), so a violation shows up here first.
export const CONTENT_SECURITY_POLICY = contentSecurityPolicy;

const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
};

export async function startAppServer(): Promise<{ origin: string; close: () => Promise<void> }> {
  if (!fs.existsSync(path.join(DIST, 'index.html'))) throw new Error(`no build in ${DIST}: run the interface build first`);
  const server = http.createServer((req, res) => {
    const urlPath = decodeURIComponent((req.url ?? '/').split('?')[0]);
    let file = path.join(DIST, path.normalize(urlPath));
    if (!file.startsWith(DIST) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) file = path.join(DIST, 'index.html');
    const type = TYPES[path.extname(file)] ?? 'text/html';
    const headers: Record<string, string> = { 'Content-Type': type };
    if (type === 'text/html') headers['Content-Security-Policy'] = CONTENT_SECURITY_POLICY;
    res.writeHead(200, headers).end(fs.readFileSync(file));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as { port: number };
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

/**
 * The engine's own line for an error status of GET /api/status: a service without that route answers 404, which the
 * page takes as saying nothing, but the engine logs it all the same.
 */
export const engineStatusLine = (m: ConsoleMessage) => m.location().url.endsWith('/api/status') && m.text().startsWith('Failed to load resource');

export interface OpenedPage {
  context: BrowserContext;
  page: Page;
  /** Console lines of type error, and CSP or page errors, in order. */
  consoleErrors: string[];
  pageErrors: string[];
}

/** A fresh context and page; the clock is installed before the page's script runs when `fakeClock` is set. */
export async function openPage(
  browser: Browser,
  origin: string,
  fragment = '',
  options: { fakeClock?: boolean; viewport?: { width: number; height: number } } = {},
): Promise<OpenedPage> {
  const context = await browser.newContext({ viewport: options.viewport ?? { width: 1024, height: 768 } });
  const page = await context.newPage();
  const consoleErrors: string[] = [];
  const pageErrors: string[] = [];
  page.on('console', (m) => {
    if (m.type() === 'error' && !engineStatusLine(m)) consoleErrors.push(m.text());
  });
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  if (options.fakeClock) await page.clock.install();
  await page.goto(`${origin}/${fragment ? `#${fragment}` : ''}`);
  return { context, page, consoleErrors, pageErrors };
}
