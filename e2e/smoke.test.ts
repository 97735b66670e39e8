import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchBrowser, openPage, startAppServer } from './support/app';
import { MockService } from './support/mockService';

describe('built page', () => {
  let browser: Browser;
  let app: Awaited<ReturnType<typeof startAppServer>>;
  const mock = new MockService();

  beforeAll(async () => {
    await mock.start();
    app = await startAppServer();
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await app?.close();
    await mock.stop();
  });

  it('mounts into root without errors under the content security policy', async () => {
    const { page, pageErrors, consoleErrors, context } = await openPage(browser, app.origin);
    await expect.poll(() => page.locator('#root').innerText()).not.toBe('');
    expect(pageErrors).toEqual([]);
    expect(consoleErrors.filter((l) => /Content Security Policy/i.test(l))).toEqual([]);
    await context.close();
  });
});
