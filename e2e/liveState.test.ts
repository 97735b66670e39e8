// Beyond the described tables: live status, Pause/Resume, empty-table lines, severity tints, timestamps on
// hover, the "/" key, empty date pickers, and the configuration screen's message box at 800x600.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openPage } from './support/app';
import { expectSameColours } from './support/colours';
import { pausedSuite, settle } from './support/pausedPage';
import { alertRecords, eventRecords, page as answer } from './support/records';

describe('live state and small comforts', () => {
  const { mock, open, browser, origin } = pausedSuite();
  const status = (p: Page) => p.getByRole('status');
  const statusText = (p: Page) => status(p).innerText();
  const rowTexts = (p: Page) => p.locator('tbody tr').allInnerTexts();
  const lastUpdatedTime = async (p: Page) => (await p.getByText(/^Last updated: /).innerText()).replace('Last updated: ', '');

  describe('status', () => {
    it('follows the table through failure and recovery, in red while failing', async () => {
      let fail = false;
      mock.on('GET', '/api/events', () => (fail ? { body: 'down' } : answer(eventRecords(2), 2)));
      const { page } = await open('/events');
      await expect.poll(() => statusText(page)).toBe('Live');
      const time = await lastUpdatedTime(page);
      fail = true;
      await page.clock.runFor(5000);
      await expect.poll(() => statusText(page)).toBe(`Service unreachable · retrying every 5 s · last answer ${time}`);
      await expectSameColours(page, [await status(page).evaluate((e) => getComputedStyle(e).color)], ['#dc2626']);
      expect(await status(page).getAttribute('role')).toBe('status');
      fail = false;
      await page.clock.runFor(5000);
      await expect.poll(() => statusText(page)).toBe('Live');
    });

    it('says so when no answer has come yet, with the table period', async () => {
      mock.on('GET', '/api/alerts', { status: 503, body: 'starting' });
      const { page } = await open('/alerts');
      await expect.poll(() => statusText(page)).toBe('Service unreachable · retrying every 10 s · no answer yet');
    });

    it('Pause stops the timer, Refresh Now still fetches once, Resume fetches and polls again', async () => {
      mock.on('GET', '/api/events', answer(eventRecords(1), 1));
      const { page } = await open('/events');
      await expect.poll(() => statusText(page)).toBe('Live');
      await page.getByRole('button', { name: 'Pause' }).click();
      expect(await statusText(page)).toBe('Paused');
      await page.clock.runFor(30_000);
      await settle();
      // The table's own requests stop; only the light count of the total (one row) goes on, at the table's period.
      const sizes = () => mock.calls('/api/events').map((r) => new URLSearchParams(r.query).get('pageSize'));
      const tableRequests = () => sizes().filter((size) => size === '10').length;
      expect(tableRequests()).toBe(1);
      expect(sizes().filter((size) => size === '1').length).toBeGreaterThanOrEqual(6);
      await page.getByRole('button', { name: 'Refresh Now' }).click();
      await expect.poll(tableRequests).toBe(2);
      await settle();
      expect(await statusText(page)).toBe('Paused');
      await page.getByRole('button', { name: 'Resume' }).click();
      await expect.poll(tableRequests).toBe(3);
      await expect.poll(() => statusText(page)).toBe('Live');
      await page.clock.runFor(5000);
      await expect.poll(tableRequests).toBe(4);
    });

    it('a pause ends with the view', async () => {
      mock.on('GET', '/api/anomalies', answer([], 0));
      mock.on('GET', '/api/events', answer([], 0));
      mock.on('GET', '/api/configuration', { hang: true });
      const { page } = await open('/dashboard');
      await page.getByRole('button', { name: 'Pause' }).click();
      await page.getByRole('button', { name: 'Events', exact: true }).click();
      await page.clock.runFor(300);
      await page.getByRole('heading', { name: 'Live Event Stream' }).waitFor();
      await page.getByRole('button', { name: 'Anomalies', exact: true }).click();
      await page.clock.runFor(300);
      await page.getByRole('heading', { name: 'Anomaly Log' }).waitFor();
      expect(await page.getByRole('button', { name: 'Pause' }).count()).toBe(1);
    });
  });

  describe('table comforts', () => {
    it('says why a table is empty, below the header, without a row', async () => {
      mock.on('GET', '/api/events', answer([], 0));
      const { page } = await open('/events');
      await page.getByText('No events yet').waitFor();
      expect(await rowTexts(page)).toEqual([]);
      await page.getByPlaceholder('Search all fields…').fill('zzz');
      await page.getByText('No events match these filters').waitFor();
      await page.getByPlaceholder('Search all fields…').fill('');
      await page.locator('input[type=date]').first().fill('2024-05-01');
      await page.getByText('No events match these filters').waitFor();
    });

    it('says nothing of an empty table after a failure', async () => {
      mock.on('GET', '/api/alerts', { body: 'down' });
      const { page } = await open('/alerts');
      await expect.poll(() => statusText(page)).toMatch(/^Service unreachable/);
      expect(await page.getByText('No alerts yet').count()).toBe(0);
    });

    it('tints critical and warning event rows, the warning lighter; info rows stay white', async () => {
      const severities = [['critical', 'Warning', 'info']];
      mock.on('GET', '/api/events', () => answer(severities[0].map((Severity, i) => eventRecords(1, i + 1, { Severity })[0]), 3));
      const { page } = await open('/events');
      await expect.poll(() => rowTexts(page)).toHaveLength(3);
      // What a row shows: the tint is painted on its cells, over the row's own (clear) background.
      const shown = () =>
        page.locator('tbody tr').evaluateAll((rows) =>
          rows.map((r) => {
            const cells = [...(r as HTMLTableRowElement).cells].map((c) => getComputedStyle(c).backgroundColor);
            return cells.every((c) => c === cells[0]) ? cells[0] : `mixed: ${cells.join(' ')}`;
          }),
        );
      await expectSameColours(page, await shown(), ['#fee2e2', '#fff7ed', 'rgba(0, 0, 0, 0)']);
      // The next answer moves every tint one row down: no row starts a colour animation for it.
      severities[0] = ['info', 'critical', 'Warning'];
      await page.evaluate(() => {
        const w = window as unknown as { started: string[] };
        w.started = [];
        document.addEventListener('transitionrun', (e) => w.started.push(`${(e.target as Element).tagName} ${e.propertyName}`));
      });
      await page.getByRole('button', { name: 'Refresh Now' }).click();
      await expect.poll(async () => (await shown())[0]).toBe('rgba(0, 0, 0, 0)');
      await expectSameColours(page, await shown(), ['rgba(0, 0, 0, 0)', '#fee2e2', '#fff7ed']);
      await settle();
      expect(await page.evaluate(() => (window as unknown as { started: string[] }).started.filter((t) => t.startsWith('TR')))).toEqual([]);
      // Hovered, a tinted row clears its cells for the row's own hover colour.
      await page.locator('tbody tr').nth(1).hover();
      expect((await shown())[1]).toBe('rgba(0, 0, 0, 0)');
    });

    it('keeps a timestamp on one line and shows it in UTC with its age on hover', async () => {
      mock.on('GET', '/api/alerts', answer(alertRecords(1), 1));
      const { page } = await open('/alerts');
      const stamp = page.locator('tbody td').first();
      await stamp.waitFor();
      expect(await stamp.evaluate((e) => getComputedStyle(e).whiteSpace)).toBe('nowrap');
      // The page's clock stands at 2024-06-01T12:00:01Z; the alert is of 2024-05-01T10:20:30Z.
      await stamp.hover();
      expect(await stamp.getAttribute('title')).toBe('2024-05-01T10:20:30Z · 31 days ago');
      // The age is read at each hover, not when the rows came.
      await page.mouse.move(0, 0);
      await page.clock.setSystemTime(new Date('2024-06-03T12:00:01Z'));
      await stamp.hover();
      expect(await stamp.getAttribute('title')).toBe('2024-05-01T10:20:30Z · 33 days ago');
    });

    it('"/" puts the cursor in the search field, and types itself there', async () => {
      mock.on('GET', '/api/events', answer(eventRecords(1), 1));
      const { page } = await open('/events');
      await expect.poll(() => rowTexts(page)).toHaveLength(1);
      await page.keyboard.press('/');
      const search = page.getByPlaceholder('Search all fields…');
      await expect.poll(() => search.evaluate((e) => e === document.activeElement)).toBe(true);
      expect(await search.inputValue()).toBe('');
      await page.keyboard.press('/');
      expect(await search.inputValue()).toBe('/');
    });

    it('draws nothing in an empty date picker until it is focused or set', async () => {
      mock.on('GET', '/api/events', answer([], 0));
      const { page } = await open('/events');
      const start = page.locator('input[type=date]').first();
      const colour = () => start.evaluate((e) => getComputedStyle(e).color);
      expect(await colour()).toBe('rgba(0, 0, 0, 0)');
      await start.focus();
      expect(await colour()).not.toBe('rgba(0, 0, 0, 0)');
      await start.fill('2024-05-01');
      await start.blur();
      expect(await colour()).not.toBe('rgba(0, 0, 0, 0)');
    });
  });

  it('brings the configuration screen message into view at 800x600', async () => {
    const stored = { email: 'ops@example.com', phoneNumber: '+15551234567' };
    mock.on('GET', '/api/configuration', { body: stored });
    mock.on('PUT', '/api/configuration', { body: stored });
    const { context, page } = await openPage(browser(), origin(), '/config', { viewport: { width: 800, height: 600 } });
    try {
      await page.locator('button[type=submit]').click();
      const box = page.getByRole('status');
      await box.waitFor();
      const inView = () => box.evaluate((e) => e.getBoundingClientRect().top >= 0 && e.getBoundingClientRect().bottom <= innerHeight);
      await expect.poll(inView).toBe(true);
    } finally {
      await context.close();
    }
  });
});
