// The console at 800x600 with real data: long paths and IPv6 addresses cut in the middle (whole on hover and in the
// details), line breaks in names shown, type badges on one line, keyboard focus on a row plain to see, the table's
// scrollbar out of the details' way; screenshots of the alert deliveries and the source warning.
import fs from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openPausedPage, pausedSuite, settle } from './support/pausedPage';
import { deliveredAlerts, eventRecords, page as answer } from './support/records';

const SHOTS = '../build/screenshots';
const PATH = '/var/lib/quellwatch/spool/deeply/nested/configuration/authorized_keys.d/backdoor.conf';
const IPV6 = '2001:0db8:85a3:0000:0000:8a2e:0370:7334';
const STATUS = {
  sources: [
    { name: 'files', state: 'watching', roots: [{ path: '/etc', state: 'watching' }, { path: '/srv/www', state: 'missing' }] },
    { name: 'journal', state: 'no access', reason: 'Permission denied' },
  ],
};

describe('at 800x600', () => {
  const suite = pausedSuite();
  const { mock } = suite;
  const box = (p: Page) => p.locator('table').locator('..');
  const sideways = (p: Page) => box(p).evaluate((e) => e.scrollWidth - e.clientWidth);

  async function openNarrow(fragment: string) {
    const opened = await openPausedPage(suite.browser(), suite.origin(), fragment);
    await opened.page.setViewportSize({ width: 800, height: 600 });
    return opened;
  }

  it('long paths and addresses do not widen the event table: cut in the middle, whole on hover and in the details', async () => {
    let events = eventRecords(2);
    mock.on('GET', '/api/events', () => answer(events, 2));
    const { context, page } = await openNarrow('/events');
    try {
      await page.locator('tbody tr').nth(1).waitFor();
      events = [
        eventRecords(1, 1, { Type: 'File Delete', Message: `File deleted: ${PATH} by rm (pid 4242)`, IPAddress: '' })[0],
        eventRecords(1, 2, { Type: 'Failed Login', IPAddress: IPV6, Message: 'File created: /tmp/report\nFile deleted: /etc/passwd' })[0],
      ];
      await page.getByRole('button', { name: 'Refresh Now' }).click();
      await expect.poll(() => page.locator('tbody tr').first().innerText()).toContain('backdoor.conf');
      const cells = (column: number) => page.locator(`tbody tr td:nth-child(${column})`);
      expect(await cells(9).allInnerTexts()).toEqual(['File deleted: /var/lib/q…\u200b/backdoor.conf by rm (pid 4242)', 'File created: /tmp/report␊File deleted: /etc/passwd']);
      expect(await cells(7).allInnerTexts()).toEqual(['-', '2001:0db8:…\u200b:8a2e:0370:7334']);
      expect(await sideways(page)).toBe(0);
      for (const column of [7, 9]) expect((await cells(column).first().boundingBox())!.width).toBeLessThan(200);
      await page.locator('table').evaluate((e) => e.scrollIntoView({ block: 'start' }));
      await page.mouse.move(0, 0);
      fs.mkdirSync(SHOTS, { recursive: true });
      await page.screenshot({ path: `${SHOTS}/long-values.png` });
      const ip = page.locator('tbody tr').nth(1).locator('td').nth(6);
      await ip.hover();
      expect(await ip.getAttribute('title')).toBe(IPV6);
      await page.locator('tbody tr').first().click();
      const details = page.getByRole('dialog', { name: 'Record details' });
      expect(await details.locator('dt:text-is("Message") + dd span').first().innerText()).toBe(`File deleted: ${PATH} by rm (pid 4242)`);
      // While the details are open the table shows no scrollbar of its own, which some engines draw over them.
      expect(await box(page).evaluate((e) => getComputedStyle(e).overflowX)).toBe('hidden');
      await details.getByRole('button', { name: '↓ Next' }).click();
      expect(await details.locator('dt:text-is("Message") + dd span').first().innerText()).toBe('File created: /tmp/report␊File deleted: /etc/passwd');
      await page.keyboard.press('Escape');
      await expect.poll(() => box(page).evaluate((e) => getComputedStyle(e).overflowX)).toBe('auto');
    } finally {
      await context.close();
    }
  });

  it('the event table fits on the dashboard with long values in every text column', async () => {
    const long = { Hostname: 'build-server-eu-west-1.internal.example.com', Username: 'administrator@corp.example.com', City: 'Sankt Peterburg', Country: 'Russian Federation' };
    mock.on('GET', '/api/events', answer([
      eventRecords(1, 1, { ...long, Type: 'File Delete', Message: `File deleted: /srv/${'x'.repeat(200)}/y.conf`, IPAddress: '' })[0],
      eventRecords(1, 2, { ...long, Type: 'Failed Login', OperatingSystem: 'Windows', IPAddress: IPV6 })[0],
    ], 2));
    mock.on('GET', '/api/configuration', { hang: true });
    const { context, page } = await openNarrow('/dashboard');
    try {
      await page.getByRole('button', { name: 'Events', exact: true }).click();
      await page.clock.runFor(600);
      await page.getByRole('heading', { name: 'Live Event Stream' }).waitFor();
      await page.locator('tbody tr').nth(1).waitFor();
      expect(await sideways(page)).toBe(0);
      expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBe(800);
      // The described headers in their order, each on one line.
      const headers = page.locator('thead th');
      expect(await headers.allInnerTexts()).toEqual(['TIMESTAMP', 'HOSTNAME', 'TYPE', 'SEVERITY', 'OS', 'USER', 'IP', 'LOCATION', 'MESSAGE']);
      for (const th of await headers.all()) expect(await th.evaluate((e) => e.getClientRects().length && e.scrollWidth <= e.clientWidth)).toBe(true);
      await page.locator('table').evaluate((e) => e.scrollIntoView({ block: 'start' }));
      await page.mouse.move(0, 0);
      fs.mkdirSync(SHOTS, { recursive: true });
      await page.screenshot({ path: `${SHOTS}/event-table-800.png` });
    } finally {
      await context.close();
    }
  });

  it('the anomaly and alert tables fit without scrolling sideways, type badges on one line', async () => {
    mock.on('GET', '/api/anomalies', answer([{ id: 1, timestamp: '2024-06-01T11:58:00Z', hostname: 'web-01', type: 'Repeated Failed Logins', description: `6 failed logins for root from ${IPV6} on ${PATH}` }], 1));
    mock.on('GET', '/api/alerts', answer(deliveredAlerts(), 3));
    mock.on('GET', '/api/configuration', { hang: true });
    const { context, page } = await openNarrow('/dashboard');
    try {
      await page.locator('tbody tr').first().waitFor();
      // Four words on two lines at the most, never one a line.
      const badge = page.locator('tbody tr td:nth-child(3) span');
      expect(await badge.evaluate((e) => e.getClientRects().length)).toBeLessThanOrEqual(2);
      expect(await sideways(page)).toBe(0);
      await page.getByRole('button', { name: 'Alerts', exact: true }).click();
      await page.clock.runFor(600);
      await page.getByRole('heading', { name: 'Alert History' }).waitFor();
      await page.locator('tbody tr').nth(2).waitFor();
      expect(await sideways(page)).toBe(0);
    } finally {
      await context.close();
    }
  });

  it('rings the row that has the keyboard focus, over its tint', async () => {
    mock.on('GET', '/api/events', answer(eventRecords(3), 3));
    const { context, page } = await openNarrow('/events');
    try {
      await page.locator('tbody tr').nth(2).waitFor();
      const ring = (row: number) => page.locator('tbody tr').nth(row).locator('td').first().evaluate((td) => getComputedStyle(td).boxShadow);
      expect(await ring(0)).toBe('none');
      await page.locator('tbody tr').first().focus();
      await page.keyboard.press('ArrowDown');
      await expect.poll(() => ring(1)).toContain('rgb(37, 99, 235) 2px 0px 0px 0px inset');
      expect(await ring(0)).toBe('none');
    } finally {
      await context.close();
    }
  });

  it('screenshots: the alert table with the three delivery states, the channel notice and the source warning', async () => {
    mock.on('GET', '/api/alerts', answer(deliveredAlerts(), 3));
    mock.on('GET', '/api/anomalies', answer([], 0));
    mock.on('GET', '/api/status', { body: STATUS });
    mock.on('GET', '/api/configuration', { hang: true });
    fs.mkdirSync(SHOTS, { recursive: true });
    for (const [fragment, name] of [
      ['/alerts', 'alert-deliveries'],
      ['/dashboard', 'dashboard-alerts'],
    ]) {
      const { context, page } = await openNarrow(fragment);
      try {
        if (fragment === '/dashboard') {
          await page.getByRole('button', { name: 'Alerts', exact: true }).click();
          await page.clock.runFor(600);
        }
        await page.locator('tbody tr').nth(2).waitFor();
        await page.locator('p[role=alert]').waitFor();
        // The warning at the top, the table under it; the pointer off the rows.
        await page.locator('p[role=alert]').evaluate((e) => e.scrollIntoView({ block: 'start' }));
        await page.mouse.move(0, 0);
        await settle();
        await page.screenshot({ path: `${SHOTS}/${name}.png` });
      } finally {
        await context.close();
      }
    }
  });
});
