// One mock service, one app server and one browser per test file; every page opened is closed after its test.
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openPage, startAppServer, type OpenedPage } from './app';
import { MockService } from './mockService';

export function appSuite() {
  const mock = new MockService();
  let app: Awaited<ReturnType<typeof startAppServer>> | undefined;
  let browser: Browser | undefined;
  const opened: OpenedPage[] = [];

  beforeAll(async () => {
    await mock.start();
    app = await startAppServer();
    browser = await launchBrowser();
  });
  afterEach(async () => {
    for (const o of opened.splice(0)) {
      // A screen must never need what the content security policy forbids.
      expect(o.consoleErrors.filter((line) => /Content Security Policy/i.test(line))).toEqual([]);
      expect(o.pageErrors).toEqual([]);
      await o.context.close();
    }
    mock.reset();
  });
  afterAll(async () => {
    await browser?.close();
    await app?.close();
    await mock.stop();
  });

  async function open(fragment = '', options: Parameters<typeof openPage>[3] = {}): Promise<OpenedPage> {
    const o = await openPage(browser!, app!.origin, fragment, options);
    opened.push(o);
    return o;
  }

  return { mock, open };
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
