// A page whose clock is stopped from the first script on: timers fire only when a test moves the clock.
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { browserSuite } from './appSuite';
import { engineStatusLine } from './app';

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
    if (m.type() === 'error' && !engineStatusLine(m)) errors.push(m.text());
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${origin}/#${fragment}`);
  return { context, page, errors };
}

/** Lets requests already sent reach the mock, and their answers the page (real time: the network is not faked). */
export const settle = (ms = 200) => new Promise((resolve) => setTimeout(resolve, ms));

/** One mock service, one app server and one browser per test file, for pages with a stopped clock. */
export const pausedSuite = () => browserSuite(openPausedPage);
