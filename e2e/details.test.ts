// The details panel of a row: opened by click or Enter, every field as text with copy buttons, closed by
// Escape or its button with focus back on the row; an anomaly's panel fetches its context only when opened.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { pausedSuite, settle } from './support/pausedPage';
import { anomalyRecords, eventRecords, page as answer } from './support/records';

describe('details panel', () => {
  const suite = pausedSuite();
  const { mock } = suite;

  async function open(fragment: string) {
    const opened = await suite.open(fragment);
    await opened.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: suite.origin() });
    return opened;
  }
  const panel = (p: Page) => p.getByRole('dialog', { name: 'Record details' });
  const focusedRowText = (p: Page) => p.evaluate(() => (document.activeElement?.tagName === 'TR' ? document.activeElement.textContent : null));

  it('shows every field of an event, Source too, each under its label once, and copies a value', async () => {
    const event = {
      ...eventRecords(1, 7)[0],
      Source: 'sshd',
      Message: `<b>not bold</b> ${'long words '.repeat(40)}`,
    };
    mock.on('GET', '/api/events', answer([event], 1));
    const { page } = await open('/events');
    const row = page.locator('tbody tr').first();
    await row.waitFor();
    await row.click();
    const dialog = panel(page);
    await dialog.waitFor();
    // Each label once, in the record's order.
    expect(await dialog.locator('dt').allInnerTexts()).toEqual(['Id', 'Timestamp', 'Hostname', 'Type', 'Severity', 'Operating System', 'Username', 'IP Address', 'City', 'Country', 'Message', 'Source']);
    expect(await dialog.locator('b').count()).toBe(0);
    expect(await dialog.getByText('as received: 2024-05-01T10:20:30Z').count()).toBe(1);
    await dialog.getByRole('button', { name: 'Copy Source' }).click();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('sshd');
    await page.keyboard.press('Escape');
    await expect.poll(() => panel(page).count()).toBe(0);
    expect(await focusedRowText(page)).toContain('host-7');
  });

  it("tells a file's change in words, before and after, and copies those words", async () => {
    const change = {
      before: { mode: '0644', size: 1234, owner: 'root', group: 'root', sha256: '9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08' },
      after: { mode: '0600', size: 1300, owner: 'alice', group: 'alice', sha256: '1b4f0e9851971998e732078544c96b36c3d01cedf7caa332359d6f1d83567014' },
      user: 'alice',
      process: '/usr/bin/vim',
      pid: 4242,
    };
    const lines = ['Mode: 0644 → 0600', 'Size: 1,234 → 1,300 bytes', 'Owner: root:root → alice:alice', 'Content: changed (SHA-256 9f86d0… → 1b4f0e…)', 'By: alice, /usr/bin/vim (pid 4242)'];
    const event = eventRecords(1, 3, { Type: 'File Modify', Message: 'File modified: /etc/ssh/sshd_config' })[0];
    mock.on('GET', '/api/events', answer([{ ...event, Change: change }, event], 2));
    const { page } = await open('/events');
    await page.setViewportSize({ width: 800, height: 600 });
    await page.locator('tbody tr').first().click();
    const dialog = panel(page);
    const words = dialog.locator('dt:text-is("Change") + dd span').first();
    await words.waitFor();
    expect((await words.innerText()).split('\n')).toEqual(lines);
    await dialog.getByRole('button', { name: 'Copy Change' }).click();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(lines.join('\n'));
    await words.scrollIntoViewIfNeeded();
    await page.screenshot({ path: '../build/screenshots/file-change-details.png' });
    // An event without one has no such field.
    await dialog.getByRole('button', { name: '↓ Next' }).click();
    await expect.poll(() => dialog.locator('dt').allInnerTexts()).not.toContain('Change');
  });

  it('opens from the keyboard and gives focus back when closed by its button', async () => {
    mock.on('GET', '/api/events', answer(eventRecords(3), 3));
    const { page } = await open('/events');
    await page.locator('tbody tr').nth(2).waitFor();
    await page.locator('tbody tr').nth(1).focus();
    await page.keyboard.press('Enter');
    await panel(page).waitFor();
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Close');
    await page.keyboard.press('Enter');
    await expect.poll(() => panel(page).count()).toBe(0);
    expect(await focusedRowText(page)).toContain('host-2');
    // The rows are one tab stop: Tab from the last control of the filter bar reaches the row last focused.
    await page.getByRole('button', { name: 'Last 7 days' }).focus();
    await page.keyboard.press('Tab');
    expect(await focusedRowText(page)).toContain('host-2');
  });

  it("lists the anomaly host's events in the five minutes up to it and the alerts raised for it, fetched on opening only", async () => {
    const anomaly = { ...anomalyRecords(1)[0], hostname: 'web-1', type: 'FileDeleteBurst', timestamp: '2024-05-01T10:20:30Z' };
    mock.on('GET', '/api/anomalies', answer([anomaly], 1));
    mock.on('GET', '/api/configuration', { hang: true });
    mock.on('GET', '/api/events', (r) => {
      const n = Number(new URLSearchParams(r.query).get('page'));
      // Page 1: after the anomaly and inside the window; page 2: inside, another host, then before the window.
      const items =
        n === 1
          ? [
              { Timestamp: '2024-05-01T10:30:00.1234567Z', Hostname: 'web-1', Type: 'Later', Message: 'after' },
              { Timestamp: '2024-05-01T10:19:00.5Z', Hostname: 'web-1', Type: 'FileDelete', Severity: 'warning', Message: 'deleted a' },
            ]
          : [
              { Timestamp: '2024-05-01T10:16:00Z', Hostname: 'WEB-1', Type: 'FileDelete', Message: 'deleted b' },
              { Timestamp: '2024-05-01T10:17:00Z', Hostname: 'web-10', Type: 'FileDelete', Message: 'other host' },
              { Timestamp: '2024-05-01T10:10:00Z', Hostname: 'web-1', Type: 'Login', Message: 'too early' },
            ];
      return answer(items, 250);
    });
    mock.on('GET', '/api/alerts', answer([
      { Timestamp: '2024-05-01T10:20:30Z', Type: 'FileDeleteBurst', Channel: 'Email', Hostname: 'web-1', Message: 'burst mail' },
      { Timestamp: '2024-05-01T10:20:30Z', Type: 'FailedLogin', Channel: 'SMS', Hostname: 'web-1', Message: 'other kind' },
    ], 2));
    const { page } = await open('/dashboard');
    const row = page.locator('tbody tr').first();
    await row.waitFor();
    await settle();
    // Only the dashboard's light count of alerts (one row) before the panel opens.
    const related = (path: string) => mock.calls(path).filter((r) => !r.query.includes('pageSize=1&'));
    expect(mock.calls('/api/events')).toHaveLength(0);
    expect(related('/api/alerts')).toHaveLength(0);
    await row.click();
    const dialog = panel(page);
    await expect.poll(() => dialog.locator('li').allInnerTexts()).toEqual([
      expect.stringMatching(/ · FileDelete · warning · deleted a$/),
      expect.stringMatching(/ · FileDelete · deleted b$/),
      expect.stringMatching(/ · Email · burst mail$/),
    ]);
    // The exact range and host are asked for; this service ignores them, so the pages are walked and filtered.
    const sent = (path: string) => related(path).map((r) => r.query);
    const range = (from: string, to: string) => `&from=2024-05-01T${from}%3A30.000Z&to=2024-05-01T${to}%3A30.000Z&hostname=web-1`;
    expect(sent('/api/events')).toEqual(
      [1, 2].map((n) => `page=${n}&pageSize=100&sortBy=timestamp&sortDir=desc&search=web-1&startDate=2024-05-01&endDate=2024-05-01${range('10%3A15', '10%3A20')}`),
    );
    expect(sent('/api/alerts')).toEqual([`page=1&pageSize=100&sortBy=timestamp&sortDir=desc&search=web-1&startDate=2024-05-01&endDate=2024-05-01${range('10%3A20', '10%3A25')}`]);
    expect(await dialog.getByText(/^The first/).count()).toBe(0);
  });

  it('says how many of a whole burst it shows when the service answers for exactly the range', async () => {
    const anomaly = { ...anomalyRecords(1)[0], hostname: 'web-1', type: 'FileCreateBurst', timestamp: '2024-05-01T10:20:30Z' };
    mock.on('GET', '/api/anomalies', answer([anomaly], 1));
    mock.on('GET', '/api/configuration', { hang: true });
    mock.on('GET', '/api/alerts', answer([], 0));
    // A service that applies from, to and hostname: a page of the window's 20,000 events at a time.
    mock.on('GET', '/api/events', (r) => {
      const q = new URLSearchParams(r.query);
      const n = Number(q.get('page'));
      const at = (i: number) => new Date(Date.parse(q.get('to')!) - ((n - 1) * 100 + i) * 10).toISOString();
      return answer(Array.from({ length: 100 }, (_, i) => ({ Timestamp: at(i), Hostname: q.get('hostname'), Type: 'FileCreate', Message: `created ${i}` })), 20000);
    });
    const { page } = await open('/dashboard');
    await page.locator('tbody tr').first().click();
    const dialog = panel(page);
    await dialog.getByText('The first 2,000 of 20,000:', { exact: true }).waitFor();
    expect(await dialog.locator('li button').count()).toBe(2000);
    // Bounded: twenty pages of the range, never the host's whole day.
    expect(mock.calls('/api/events').map((r) => new URLSearchParams(r.query).get('page'))).toEqual(Array.from({ length: 20 }, (_, i) => String(i + 1)));
  });
});
