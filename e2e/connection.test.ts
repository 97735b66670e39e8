// The one connection banner: a launch with the service down and its return, the configuration face without a
// record, a paused table's Refresh Now against a stopped service, a tab opened during an outage, stale rows.
import fs from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openPausedPage, pausedSuite, settle } from './support/pausedPage';
import { alertRecords, eventRecords, page as answer } from './support/records';
import type { Answer } from './support/mockService';

const BOTH = { Email: 'ops@example.com', PhoneNumber: '+15551234567' };
const SHOTS = '../build/screenshots';

describe('connection banner', () => {
  const suite = pausedSuite();
  const { mock } = suite;
  const banner = (p: Page) => p.getByRole('alert');
  const offer = (p: Page) => p.getByRole('link', { name: 'Go to the dashboard' });
  const retryNow = (p: Page) => p.getByRole('button', { name: 'Retry now' });
  /** Answers the configuration as `state.answer` says at the time of each request. */
  const configuration = (first: Answer) => {
    const state = { answer: first };
    mock.on('GET', '/api/configuration', () => state.answer);
    return state;
  };

  it('a launch with the service down: the banner on onboarding, then the way to the dashboard once contacts are on record', async () => {
    const service = configuration({ drop: true });
    const { page } = await suite.open('');
    // The start-up check runs from an effect that waits for a frame.
    await page.clock.runFor(200);
    await expect.poll(() => page.evaluate(() => location.hash)).toBe('#/onboarding');
    await banner(page).waitFor();
    // The page's clock stands at 12:00:01 UTC, 14:00:01 in Paris.
    expect(await banner(page).innerText()).toBe('The Quellwatch service at http://127.0.0.1:5213/api has not answered since 2:00:01 PM.');
    expect(await page.locator('.sticky').innerText()).toContain('Next try at 2:00:06 PM.');
    // Retried on its own after five seconds, and again five seconds after that.
    await page.clock.runFor(5000);
    await mock.waitFor('/api/configuration', 2);
    await settle();
    expect(await page.locator('.sticky').innerText()).toContain('Next try at 2:00:11 PM.');
    // A reload during the outage knows nothing yet: it asks at once.
    await page.reload();
    await page.clock.runFor(200);
    await mock.waitFor('/api/configuration', 3);
    await banner(page).waitFor();
    service.answer = { body: BOTH };
    await page.clock.runFor(5000);
    await offer(page).waitFor();
    expect(await banner(page).count()).toBe(0);
    expect(await page.getByRole('status').innerText()).toContain('The service answers again and has alert contacts on record.');
    await settle();
    // The move stays the user's.
    expect(await page.evaluate(() => location.hash)).toBe('#/onboarding');
    await offer(page).click();
    await page.getByRole('heading', { name: 'Quellwatch Dashboard' }).waitFor();
  });

  it('offers nothing when the service returns with no contacts on record, and nothing after an ordinary start', async () => {
    const service = configuration({ drop: true });
    const { page } = await suite.open('');
    // The start-up check runs from an effect that waits for a frame.
    await page.clock.runFor(200);
    await banner(page).waitFor();
    service.answer = { body: { Email: '', PhoneNumber: '' } };
    await retryNow(page).click();
    await expect.poll(() => banner(page).count()).toBe(0);
    await settle();
    expect(await offer(page).count()).toBe(0);
    expect(await page.getByRole('heading', { name: 'Welcome to Quellwatch' }).count()).toBe(1);
  });

  it('the configuration screen that could not load: red text, Retry, the way back; the banner while unreachable', async () => {
    const service = configuration({ drop: true });
    const { page } = await suite.open('/config');
    // The screen loads from an effect that waits for a frame.
    await page.clock.runFor(200);
    await page.getByText('Failed to fetch').waitFor();
    await banner(page).waitFor();
    expect(await page.getByRole('link', { name: '← Back to Dashboard' }).getAttribute('href')).toBe('#/dashboard');
    // The banner's Retry now reloads it too.
    service.answer = { body: BOTH };
    await retryNow(page).click();
    await page.clock.runFor(200);
    await page.getByRole('heading', { name: 'Configuration' }).waitFor();
    expect(await banner(page).count()).toBe(0);
    expect(await page.getByLabel('Email', { exact: true }).inputValue()).toBe('ops@example.com');
  });

  it('the configuration screen that could not load loads by itself once the banner finds the service back', async () => {
    const service = configuration({ drop: true });
    const { page } = await suite.open('/config');
    await page.clock.runFor(200);
    await page.getByText('Failed to fetch').waitFor();
    service.answer = { body: BOTH };
    // The banner's own try, five seconds on; nobody presses anything.
    await page.clock.runFor(5000);
    await page.getByRole('heading', { name: 'Configuration' }).waitFor();
    expect(await banner(page).count()).toBe(0);
    expect(await page.getByLabel('Email', { exact: true }).inputValue()).toBe('ops@example.com');
  });

  it('an error status on the configuration is no outage: red text and its own Retry, no banner', async () => {
    const service = configuration({ status: 500 });
    const { page } = await suite.open('/config');
    await page.clock.runFor(200);
    await page.getByText('GET /api/configuration -> 500').waitFor();
    expect(await banner(page).count()).toBe(0);
    service.answer = { body: BOTH };
    await page.getByRole('button', { name: 'Retry', exact: true }).click();
    await page.clock.runFor(200);
    await page.getByRole('heading', { name: 'Configuration' }).waitFor();
    expect(await page.locator('[role=alert]').count()).toBe(0);
  });

  it('a paused table: Refresh Now against a stopped service shows the banner and the rows as stale, until it answers', async () => {
    let down = false;
    mock.on('GET', '/api/events', () => (down ? { drop: true } : answer(eventRecords(2), 2)));
    mock.on('GET', '/api/configuration', () => (down ? { drop: true } : { body: BOTH }));
    const { page } = await suite.open('/events');
    await page.getByText('Last updated: ').waitFor();
    await page.getByRole('button', { name: 'Pause' }).click();
    down = true;
    await page.getByRole('button', { name: 'Refresh Now' }).click();
    await banner(page).waitFor();
    const body = page.locator('tbody');
    expect(await body.evaluate((e) => getComputedStyle(e).opacity)).toBe('0.5');
    expect(await page.getByText(/^Stale: these rows are as of /).innerText()).toBe('Stale: these rows are as of 2:00:01 PM, the last answer.');
    expect(await page.locator('tbody tr').count()).toBe(2);
    down = false;
    await retryNow(page).click();
    await expect.poll(() => banner(page).count()).toBe(0);
    await expect.poll(() => body.evaluate((e) => getComputedStyle(e).opacity)).toBe('1');
    expect(await page.getByText(/^Stale/).count()).toBe(0);
    expect(await page.getByRole('status').innerText()).toBe('Paused');
  });

  it('a tab opened during an outage says so instead of bare headers', async () => {
    mock.on('GET', '/api/alerts', { drop: true });
    mock.on('GET', '/api/configuration', { drop: true });
    const { page } = await suite.open('/alerts');
    await page.getByText('Could not load alerts from the service.').waitFor();
    await banner(page).waitFor();
    // An answer that is not a page is no outage: the table says it, the banner does not.
    mock.on('GET', '/api/alerts', { body: 'maintenance' });
    mock.on('GET', '/api/configuration', { body: BOTH });
    await retryNow(page).click();
    await expect.poll(() => banner(page).count()).toBe(0);
    expect(await page.getByText('Could not load alerts from the service.').count()).toBe(1);
    mock.on('GET', '/api/alerts', answer(alertRecords(1), 1));
    await page.getByRole('button', { name: 'Refresh Now' }).click();
    await expect.poll(() => page.locator('tbody tr').count()).toBe(1);
    expect(await page.getByText('Could not load alerts from the service.').count()).toBe(0);
  });

  it('looks right at 800x600 over the dashboard', async () => {
    // Every request fails: the tabs' counts also ask for alerts, and one answer would mean the service is reachable.
    for (const list of ['/api/anomalies', '/api/alerts', '/api/events', '/api/configuration']) mock.on('GET', list, { drop: true });
    const { context, page } = await openPausedPage(suite.browser(), suite.origin(), '/dashboard');
    try {
      await page.setViewportSize({ width: 800, height: 600 });
      await banner(page).waitFor();
      const box = (await page.locator('.sticky').boundingBox())!;
      expect(box).toMatchObject({ x: 0, y: 0, width: 800 });
      // Scrolled down, it stays at the top of the window.
      await page.mouse.wheel(0, 400);
      await expect.poll(async () => (await page.locator('.sticky').boundingBox())!.y).toBe(0);
      await page.mouse.wheel(0, -400);
      fs.mkdirSync(SHOTS, { recursive: true });
      await page.screenshot({ path: `${SHOTS}/connection-banner.png` });
    } finally {
      await context.close();
    }
  });
});
