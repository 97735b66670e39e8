// The details flyout (fixed to the window, focus kept inside, previous/next, badges, related records and
// filter on a value) and the keys of the table, the search and the dashboard's pills; the pager's total.
import fs from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openPausedPage, pausedSuite, settle } from './support/pausedPage';
import { anomalyRecords, eventRecords, page as answer } from './support/records';

const SHOTS = '../build/screenshots';

describe('details flyout and keys', () => {
  const suite = pausedSuite();
  const { mock } = suite;
  const dialog = (p: Page) => p.getByRole('dialog', { name: 'Record details' });
  const focused = (p: Page) =>
    p.evaluate(() => {
      const e = document.activeElement!;
      return { inDialog: !!e.closest('dialog'), text: e.tagName === 'TR' ? e.textContent : (e.getAttribute('aria-label') ?? e.textContent) };
    });
  const shownHost = (p: Page) => dialog(p).locator('dt:text-is("Hostname") + dd span').first().innerText();
  const searchSent = () => mock.calls('/api/events').map((r) => new URLSearchParams(r.query).get('search'));

  it('stays fixed to the window over the dashboard at 800x600, its header pinned while the fields scroll', async () => {
    mock.on('GET', '/api/anomalies', answer(anomalyRecords(5), 12));
    mock.on('GET', '/api/events', answer([], 0));
    mock.on('GET', '/api/alerts', answer([], 0));
    mock.on('GET', '/api/configuration', { hang: true });
    const { context, page } = await openPausedPage(suite.browser(), suite.origin(), '/dashboard');
    try {
      await page.setViewportSize({ width: 800, height: 600 });
      await page.clock.runFor(300);
      const row = page.locator('tbody tr').nth(1);
      await row.waitFor();
      await row.scrollIntoViewIfNeeded();
      const scrolled = await page.evaluate(() => scrollY);
      await row.click();
      await dialog(page).waitFor();
      expect(await dialog(page).boundingBox()).toEqual({ x: 800 - 512, y: 0, width: 512, height: 600 });
      expect(await page.evaluate(() => scrollY)).toBe(scrolled);
      expect(await row.getAttribute('aria-current')).toBe('true');
      // The type shows as the table's badge.
      expect(await dialog(page).locator('dd .bg-red-600').innerText()).toBe('🔥 FileDeleteBurst');
      const close = dialog(page).getByRole('button', { name: 'Close' });
      const before = (await close.boundingBox())!.y;
      await dialog(page).locator('.overflow-y-auto').evaluate((e) => e.scrollBy(0, 400));
      expect((await close.boundingBox())!.y).toBe(before);
      await dialog(page).locator('.overflow-y-auto').evaluate((e) => e.scrollTo(0, 0));
      await settle();
      fs.mkdirSync(SHOTS, { recursive: true });
      await page.screenshot({ path: `${SHOTS}/details-flyout.png` });
    } finally {
      await context.close();
    }
  });

  it('keeps focus inside, steps with j/k and its buttons, and gives focus back to the row it shows last', async () => {
    mock.on('GET', '/api/events', answer(eventRecords(3), 3));
    const { page } = await suite.open('/events');
    await page.locator('tbody tr').nth(2).waitFor();
    await page.locator('tbody tr').first().click();
    await dialog(page).waitFor();
    expect(await dialog(page).getByRole('button', { name: '↑ Previous' }).isDisabled()).toBe(true);
    // Tab and Shift+Tab go round inside.
    for (let i = 0; i < 30; i++) {
      await page.keyboard.press('Tab');
      expect((await focused(page)).inDialog).toBe(true);
    }
    await dialog(page).getByRole('button', { name: 'Close' }).focus();
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    expect((await focused(page)).inDialog).toBe(true);
    await page.keyboard.press('j');
    expect(await shownHost(page)).toBe('host-2');
    expect(await page.locator('tbody tr[aria-current]').innerText()).toContain('host-2');
    // The mark shows through the critical tint of the row's cells.
    const colours = () => page.locator('tbody tr[aria-current]').evaluate((r) => [getComputedStyle(r).backgroundColor, getComputedStyle((r as HTMLTableRowElement).cells[0]).backgroundColor]);
    await expect.poll(colours).toEqual(['rgb(219, 234, 254)', 'rgba(0, 0, 0, 0)']);
    await dialog(page).getByRole('button', { name: '↓ Next' }).click();
    expect(await shownHost(page)).toBe('host-3');
    expect(await dialog(page).getByRole('button', { name: '↓ Next' }).isDisabled()).toBe(true);
    await page.keyboard.press('j');
    expect(await shownHost(page)).toBe('host-3');
    await page.keyboard.press('k');
    expect(await shownHost(page)).toBe('host-2');
    // A poll that brings the same records anew keeps the mark on the record shown.
    mock.on('GET', '/api/events', answer([eventRecords(1, 9)[0], ...eventRecords(3)], 4));
    await page.clock.runFor(5000);
    await expect.poll(() => page.locator('tbody tr').count()).toBe(4);
    expect(await page.locator('tbody tr[aria-current]').innerText()).toContain('host-2');
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog(page).count()).toBe(0);
    expect((await focused(page)).text).toContain('host-2');
  });

  it('shows the severity and OS badges, each label once, and filters the table on a value', async () => {
    mock.on('GET', '/api/events', answer([eventRecords(1, 1, { Severity: 'notice' })[0], eventRecords(1, 2)[0]], 2));
    const { page } = await suite.open('/events');
    await page.locator('tbody tr').nth(1).click();
    await dialog(page).waitFor();
    expect(await dialog(page).locator('dd .bg-red-600').innerText()).toBe('🔥 Critical');
    expect(await dialog(page).locator('dd .bg-yellow-600').innerText()).toBe('🐧 Linux');
    expect(await dialog(page).locator('dt').allInnerTexts()).not.toContain('Id Id');
    // The received value stands below a badge only where the badge does not say it.
    expect(await dialog(page).getByText(/^as received: /).allInnerTexts()).toEqual(['as received: 2024-05-01T10:20:30Z']);
    await page.keyboard.press('k');
    expect(await dialog(page).locator('dd .bg-blue-600').innerText()).toBe('Info');
    expect(await dialog(page).getByText('as received: notice').count()).toBe(1);
    await page.keyboard.press('j');
    // Host, user, IP and type offer it; the rest do not.
    const filters = await dialog(page).getByRole('button', { name: /^Filter on this value: / }).evaluateAll((b) => b.map((e) => e.getAttribute('aria-label')));
    expect(filters).toEqual(['Filter on this value: Hostname', 'Filter on this value: Type', 'Filter on this value: Username', 'Filter on this value: IP Address']);
    await dialog(page).getByRole('button', { name: 'Filter on this value: Hostname' }).click();
    await expect.poll(() => dialog(page).count()).toBe(0);
    expect(await page.getByPlaceholder('Search all fields…').inputValue()).toBe('host-2');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('placeholder'))).toBe('Search all fields…');
    await expect.poll(searchSent).toContain('host-2');
  });

  it("from an event, its host's anomalies around its time; each related record opens in place, Back returns", async () => {
    const event = { ...eventRecords(1)[0], Hostname: 'web-1', Timestamp: '2024-05-01T10:20:30Z' };
    mock.on('GET', '/api/events', answer([event], 1));
    mock.on('GET', '/api/anomalies', answer([
      { id: 1, timestamp: '2024-05-01T10:24:00Z', hostname: 'web-1', type: 'FailedLoginBurst', description: 'soon after' },
      { id: 2, timestamp: '2024-05-01T10:40:00Z', hostname: 'web-1', type: 'FileDeleteBurst', description: 'too late' },
      { id: 3, timestamp: '2024-05-01T10:21:00Z', hostname: 'web-10', type: 'FileDeleteBurst', description: 'other host' },
    ], 3));
    mock.on('GET', '/api/alerts', answer([], 0));
    const { page } = await suite.open('/events');
    await page.locator('tbody tr').first().click();
    const related = dialog(page).getByRole('button', { name: /soon after$/ });
    await related.waitFor();
    expect(await dialog(page).getByRole('listitem').count()).toBe(1);
    // Five minutes either side, asked of the service and checked here (this one ignores the range and host).
    expect(mock.calls('/api/anomalies').map((r) => r.query)).toEqual([
      'page=1&pageSize=100&sortBy=timestamp&sortDir=desc&search=web-1&startDate=2024-05-01&endDate=2024-05-01&from=2024-05-01T10%3A15%3A30.000Z&to=2024-05-01T10%3A25%3A30.000Z&hostname=web-1',
    ]);
    await related.click();
    // The anomaly, with its own related lists; no stepping or filtering the event table from here.
    await dialog(page).getByText('Events of this host in the 5 minutes up to it').waitFor();
    expect(await dialog(page).locator('dd .bg-red-600').innerText()).toBe('🔥 FailedLoginBurst');
    expect(await dialog(page).getByRole('button', { name: /^Filter on this value/ }).count()).toBe(0);
    expect(await dialog(page).getByRole('button', { name: '↓ Next' }).count()).toBe(0);
    await dialog(page).getByRole('button', { name: '← Back' }).click();
    expect(await shownHost(page)).toBe('web-1');
    expect(await dialog(page).getByRole('button', { name: '↓ Next' }).count()).toBe(1);
  });

  it('the table is one tab stop: arrows, j/k, Home/End move between rows, Enter opens; the pager line gives the total', async () => {
    mock.on('GET', '/api/events', answer(eventRecords(10), 5339));
    const { page } = await suite.open('/events');
    await page.locator('tbody tr').nth(9).waitFor();
    expect(await page.getByText('5,339 events · page 1 of 534').count()).toBe(1);
    expect(await page.locator('tbody tr[tabindex="0"]').count()).toBe(1);
    await page.getByRole('button', { name: 'Last 7 days' }).focus();
    await page.keyboard.press('Tab');
    const steps: Array<[string, string]> = [
      ['ArrowDown', 'host-2'],
      ['j', 'host-3'],
      ['End', 'host-10'],
      ['ArrowDown', 'host-10'],
      ['k', 'host-9'],
      ['ArrowUp', 'host-8'],
      ['Home', 'host-1'],
      ['ArrowUp', 'host-1'],
    ];
    for (const [key, host] of steps) {
      await page.keyboard.press(key);
      expect((await focused(page)).text, key).toMatch(new RegExp(`${host}\\D`));
    }
    await page.keyboard.press('j');
    await page.keyboard.press('Enter');
    await dialog(page).waitFor();
    expect(await shownHost(page)).toBe('host-2');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: '2', exact: true }).click();
    await page.getByText('5,339 events · page 2 of 534').waitFor();
  });

  it('Escape in the search clears it; the pager line counts one record in the singular', async () => {
    mock.on('GET', '/api/events', answer(eventRecords(1), 1));
    const { page } = await suite.open('/events');
    await page.getByText('1 event · page 1 of 1').waitFor();
    const search = page.getByPlaceholder('Search all fields…');
    await search.fill('alice');
    await page.keyboard.press('Escape');
    expect(await search.inputValue()).toBe('');
    await expect.poll(searchSent).toEqual([null, 'alice', null]);
  });

  it("the dashboard's pills: reached by Tab, arrows move along them, Enter chooses", async () => {
    mock.on('GET', '/api/anomalies', answer([], 0));
    mock.on('GET', '/api/events', answer([], 0));
    mock.on('GET', '/api/alerts', answer([], 0));
    mock.on('GET', '/api/configuration', { hang: true });
    const { page } = await suite.open('/dashboard');
    await page.getByRole('link', { name: 'Configuration' }).focus();
    await page.keyboard.press('Tab');
    expect((await focused(page)).text).toBe('Anomalies');
    await page.keyboard.press('ArrowLeft');
    expect((await focused(page)).text).toBe('Alerts');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    expect((await focused(page)).text).toBe('Events');
    await page.keyboard.press('Enter');
    await page.clock.runFor(600);
    await page.getByRole('heading', { name: 'Live Event Stream' }).waitFor();
  });
});
