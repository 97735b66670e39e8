// A page whose clock is stopped from the first script on: timers fire only when a test moves the clock.
import { afterAll, afterEach, beforeAll } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchBrowser, startAppServer } from './app';
import { MockService } from './mockService';

export const CLOCK_START = new Date('2024-06-01T12:00:00Z').getTime();

export interface PausedPage {
  context: BrowserContext;
  page: Page;
  /** Text of every console error and page error, in order. */
  errors: string[];
}

export async function openPausedPage(browser: Browser, origin: string, fragment: string): Promise<PausedPage> {
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 }, locale: 'en-US', timezoneId: 'Europe/Paris' });
  await context.clock.install({ time: CLOCK_START });
  await context.clock.pauseAt(CLOCK_START + 1000);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${origin}/#${fragment}`);
  return { context, page, errors };
}

/** Lets requests already sent reach the mock, and their answers the page (real time: the network is not faked). */
export const settle = (ms = 200) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * One mock service, one app server and one browser per test file, for pages with a stopped clock; every page a
 * test opened is closed after it.
 */
export function pausedSuite() {
  const mock = new MockService();
  let app: Awaited<ReturnType<typeof startAppServer>> | undefined;
  let browser: Browser | undefined;
  const opened: PausedPage[] = [];

  beforeAll(async () => {
    await mock.start();
    app = await startAppServer();
    browser = await launchBrowser();
  });
  afterEach(async () => {
    for (const o of opened.splice(0)) await o.context.close();
    mock.reset();
  });
  afterAll(async () => {
    await browser?.close();
    await app?.close();
    await mock.stop();
  });

  async function open(fragment: string): Promise<PausedPage> {
    const o = await openPausedPage(browser!, app!.origin, fragment);
    opened.push(o);
    return o;
  }

  return { mock, open, browser: () => browser!, origin: () => app!.origin };
}
