// The mock service, the built app and a browser for one benchmark run, always torn down afterwards.
import type { Browser } from 'playwright-core';
import { launchBrowser, startAppServer } from '../e2e/support/app';
import { MockService } from '../e2e/support/mockService';

export interface UiRig {
  mock: MockService;
  app: Awaited<ReturnType<typeof startAppServer>>;
  browser: Browser;
}

export async function withUiRig(run: (rig: UiRig) => Promise<void>): Promise<void> {
  const mock = new MockService();
  await mock.start();
  const app = await startAppServer();
  const browser = await launchBrowser();
  try {
    await run({ mock, app, browser });
  } finally {
    await browser.close();
    await app.close();
    await mock.stop();
  }
}
