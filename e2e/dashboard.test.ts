import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, startAppServer } from './support/app';
import { MockService } from './support/mockService';
import { openPausedPage, settle, type PausedPage } from './support/pausedPage';
import { alertRecords, anomalyRecords, eventRecords, page as answer } from './support/records';

describe('dashboard', () => {
  let browser: Browser;
  let app: Awaited<ReturnType<typeof startAppServer>>;
  const mock = new MockService();
  let opened: PausedPage;

  beforeAll(async () => {
    await mock.start();
    app = await startAppServer();
    browser = await launchBrowser();
  });
  beforeEach(async () => {
    mock.on('GET', '/api/anomalies', answer(anomalyRecords(5), 12));
    mock.on('GET', '/api/events', answer(eventRecords(10), 10));
    mock.on('GET', '/api/alerts', answer(alertRecords(10), 10));
    mock.on('GET', '/api/configuration', { body: { Email: 'a@b.co', PhoneNumber: '+1555' } });
    opened = await openPausedPage(browser, app.origin, '/dashboard');
    await mock.waitFor('/api/anomalies');
    // Let the first frame pass so the router listens to history moves.
    await opened.page.clock.runFor(100);
  });
  afterEach(async () => {
    await opened.context.close();
    mock.reset();
  });
  afterAll(async () => {
    await browser?.close();
    await app?.close();
    await mock.stop();
  });

  const title = (p: Page) => p.getByRole('heading', { level: 2 }).innerText();
  const pill = (p: Page, name: string) => p.getByRole('button', { name, exact: true });
  // The tables' own requests, without the tabs' light counts (one row each).
  const tableCalls = (path: string) => mock.calls(path).filter((r) => !r.query.includes('pageSize=1&'));
  const panels = (p: Page) => p.locator('main > div').count();
  /** Timing and end points of the animations on the panel holding the view. */
  const panelMoves = (p: Page) =>
    p.locator('main > div').nth(1).evaluate((el) =>
      el.getAnimations().map((a) => {
        const effect = a.effect as KeyframeEffect;
        const frames = effect.getKeyframes();
        const timing = effect.getTiming();
        return { duration: timing.duration, easing: timing.easing, from: frames[0], to: frames[frames.length - 1] };
      }),
    );

  it('frames the anomaly log with the header, the pills and the footer', async () => {
    const { page, errors } = opened;
    expect(await page.getByRole('heading', { level: 1 }).innerText()).toBe('Quellwatch Dashboard');
    expect(await page.getByRole('link').evaluateAll((as) => as.map((a) => `${a.textContent} ${a.getAttribute('href')}`))).toEqual([
      'Onboarding #/',
      'Configuration #/config',
    ]);
    expect(await page.locator('main button[aria-pressed]').allInnerTexts()).toEqual(['Anomalies', 'Events', 'Alerts']);
    expect(await pill(page, 'Anomalies').getAttribute('aria-pressed')).toBe('true');
    expect(await title(page)).toBe('Anomaly Log');
    expect(await page.locator('footer').innerText()).toContain('Quellwatch');
    expect(tableCalls('/api/anomalies').map((r) => r.query)).toEqual(['page=1&pageSize=5&sortBy=timestamp&sortDir=desc']);
    const enter = await panelMoves(page);
    expect(enter).toHaveLength(1);
    expect(enter[0]).toMatchObject({
      duration: 250,
      easing: 'cubic-bezier(0, 0, 0.58, 1)',
      from: { opacity: '0', transform: 'translateY(10px)' },
      to: { opacity: '1', transform: 'translateY(0px)' },
    });
    expect(errors).toEqual([]);
  });

  it('lets the old panel leave for 0.25 s, then mounts only the tab chosen last', async () => {
    const { page } = opened;
    await pill(page, 'Events').click();
    expect((await panelMoves(page)).at(-1)).toMatchObject({
      duration: 250,
      easing: 'cubic-bezier(0, 0, 0.58, 1)',
      to: { opacity: '0', transform: 'translateY(-10px)' },
    });
    await page.clock.runFor(100);
    await pill(page, 'Alerts').click();
    await page.clock.runFor(149);
    expect(await title(page)).toBe('Anomaly Log');
    expect(await panels(page)).toBe(2);
    await page.clock.runFor(1);
    await expect.poll(() => title(page)).toBe('Alert History');
    expect(await panels(page)).toBe(2);
    await mock.waitFor('/api/alerts');
    await page.clock.runFor(1000);
    await settle();
    expect(tableCalls('/api/events')).toHaveLength(0);
    expect(await pill(page, 'Alerts').getAttribute('aria-pressed')).toBe('true');
  });

  it('brings the leaving panel back in place without mounting it again', async () => {
    const { page } = opened;
    await page.locator('main > div').nth(1).evaluate((el) => el.setAttribute('data-first-mount', ''));
    await pill(page, 'Events').click();
    await page.clock.runFor(120);
    await pill(page, 'Anomalies').click();
    expect((await panelMoves(page)).at(-1)).toMatchObject({ duration: 250, to: { opacity: '1', transform: 'translateY(0px)' } });
    await page.clock.runFor(1000);
    await settle();
    expect(await page.locator('main > div[data-first-mount]').count()).toBe(1);
    expect(tableCalls('/api/anomalies')).toHaveLength(1);
    expect(tableCalls('/api/events')).toHaveLength(0);
  });

  it('ignores a press on the active pill', async () => {
    const { page } = opened;
    await settle(400); // the entry animation runs on real time
    await pill(page, 'Anomalies').click();
    expect((await panelMoves(page)).filter((m) => m.to.opacity !== '1')).toEqual([]);
    await page.clock.runFor(1000);
    await settle();
    expect(tableCalls('/api/anomalies')).toHaveLength(1);
  });

  it('drops its timer when left and starts on the anomaly log again on return', async () => {
    const { page } = opened;
    await pill(page, 'Events').click();
    await page.clock.runFor(300);
    await expect.poll(() => title(page)).toBe('Live Event Stream');
    await page.getByRole('link', { name: 'Configuration' }).click();
    await page.clock.runFor(20_000);
    await settle();
    expect(tableCalls('/api/events')).toHaveLength(1);
    await page.goBack();
    await page.clock.runFor(100);
    await expect.poll(() => title(page)).toBe('Anomaly Log');
    expect(await pill(page, 'Anomalies').getAttribute('aria-pressed')).toBe('true');
  });
});
