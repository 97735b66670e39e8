// One mock service, one app server and one browser per test file; every page opened is closed after its test.
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchBrowser, openPage, startAppServer, type OpenedPage } from './app';
import { MockService } from './mockService';

/**
 * The suite's lifecycle for pages of any kind: `openIn` opens one, `checkPage` looks at it after its test,
 * before it is closed.
 */
export function browserSuite<P extends { context: BrowserContext }, Rest extends unknown[]>(
  openIn: (browser: Browser, origin: string, fragment: string, ...rest: Rest) => Promise<P>,
  checkPage: (page: P) => void = () => {},
) {
  const mock = new MockService();
  let app: Awaited<ReturnType<typeof startAppServer>> | undefined;
  let browser: Browser | undefined;
  const opened: P[] = [];

  beforeAll(async () => {
    await mock.start();
    app = await startAppServer();
    browser = await launchBrowser();
  });
  afterEach(async () => {
    for (const o of opened.splice(0)) {
      checkPage(o);
      await o.context.close();
    }
    mock.reset();
  });
  afterAll(async () => {
    await browser?.close();
    await app?.close();
    await mock.stop();
  });

  async function open(fragment = '', ...rest: Rest): Promise<P> {
    const o = await openIn(browser!, app!.origin, fragment, ...rest);
    opened.push(o);
    return o;
  }

  return { mock, open, browser: () => browser!, origin: () => app!.origin };
}

export function appSuite() {
  return browserSuite(
    (browser, origin, fragment, options: Parameters<typeof openPage>[3] = {}) => openPage(browser, origin, fragment, options),
    (o: OpenedPage) => {
      // A screen must never need what the content security policy forbids.
      expect(o.consoleErrors.filter((line) => /Content Security Policy/i.test(line))).toEqual([]);
      expect(o.pageErrors).toEqual([]);
    },
  );
}

/** The fragment of the page's address, with its "#". */
export const hashOf = (page: Page) => page.evaluate(() => location.hash);

export const historyLength = (page: Page) => page.evaluate(() => history.length);

/** What the engine itself says when a body is not JSON, or when a member of null is read. */
export function platformMessage(page: Page, failure: 'json' | 'null-member', detail: string): Promise<string> {
  return page.evaluate(
    async ([kind, text]) => {
      try {
        if (kind === 'json') await new Response(text).json();
        else void (JSON.parse('null') as Record<string, unknown>)[text];
      } catch (error) {
        return (error as Error).message;
      }
      return '';
    },
    [failure, detail] as const,
  );
}
