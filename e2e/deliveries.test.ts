// How alerts fared on their channels: each row's delivery state, its words on hover, in the details and in the
// export, and the window-wide notice of a channel that does not get alerts through.
import fs from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { pausedSuite, settle } from './support/pausedPage';
import { alertRecords, deliveredAlerts, page as answer } from './support/records';

describe('alert deliveries', () => {
  const { mock, open } = pausedSuite();
  const notice = (p: Page) => p.locator('#root > div:not(.sticky)').filter({ hasText: 'not getting through' });
  const channelCells = (p: Page) => p.locator('tbody tr td:nth-child(3)').allInnerTexts();

  it('each alert says how its delivery fared: in its row, on hover, in the details and in the export', async () => {
    // The last one comes from a service that does not say.
    mock.on('GET', '/api/alerts', answer([...deliveredAlerts(), ...alertRecords(1, 9)], 4));
    const { page } = await open('/alerts');
    await page.locator('tbody tr').nth(3).waitFor();
    // Times in Paris, two hours ahead of UTC.
    expect(await channelCells(page)).toEqual([
      'Telegram\n✕ Failed: Telegram refused the bot token: 401 Unauthorized',
      'Email\n⏳ Queued · next try 2:03:00 PM',
      'SMS\n✓ Delivered',
      'Email',
    ]);
    const tints = await page.locator('tbody tr').evaluateAll((rows) => rows.map((r) => /row-tint-\w+/.exec(r.className)?.[0] ?? ''));
    expect(tints).toEqual(['row-tint-critical', 'row-tint-warning', '', '']);
    const queued = page.locator('tbody tr').nth(1).locator('td').nth(2);
    await queued.hover();
    expect(await queued.getAttribute('title')).toBe('Queued, next try at 6/1/2024, 2:03:00 PM; the last try failed: SMTP server not reachable');

    await page.locator('tbody tr').first().click();
    const details = page.getByRole('dialog', { name: 'Record details' });
    const delivery = details.locator('dt:text-is("Delivery") + dd');
    expect(await delivery.locator('span').first().innerText()).toBe('Failed at 6/1/2024, 1:58:01 PM: Telegram refused the bot token: 401 Unauthorized');
    await details.getByRole('button', { name: 'Close' }).click();

    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export CSV' }).click()]);
    const lines = fs.readFileSync(await download.path(), 'utf8').split('\r\n');
    expect(lines[0]).toBe('"Id","Timestamp","Type","Channel","Hostname","Message","Delivery"');
    expect(lines.slice(1, 5).map((l) => l.slice(l.lastIndexOf(',"') + 1))).toEqual([
      '"Failed at 2024-06-01T11:58:01Z: Telegram refused the bot token: 401 Unauthorized"',
      '"Queued, next try at 2024-06-01T12:03:00Z; the last try failed: SMTP server not reachable"',
      '"Delivered at 2024-06-01T11:58:02Z"',
      '""',
    ]);
  });

  it('a failing channel gets a notice on every screen, which, since when and why, until a delivery gets through', async () => {
    let alerts = deliveredAlerts();
    mock.on('GET', '/api/alerts', () => answer(alerts, alerts.length));
    mock.on('GET', '/api/configuration', { hang: true });
    const { page } = await open('/alerts');
    await notice(page).waitFor();
    // No delivery on these channels is known to have got through: the trouble may be older.
    expect(await notice(page).getByRole('alert').locator('p').allInnerTexts()).toEqual([
      'Alerts by Telegram are not getting through since 6/1/2024, 1:58:01 PM or earlier: Telegram refused the bot token: 401 Unauthorized.',
      'Alerts by Email are not getting through since 6/1/2024, 1:58:00 PM or earlier: SMTP server not reachable.',
    ]);
    await notice(page).getByRole('link', { name: 'Check the contacts' }).click();
    await page.clock.runFor(200);
    await page.getByText('Loading…').waitFor();
    expect(await notice(page).getByRole('alert').innerText()).toContain('Alerts by Telegram');
    expect(await notice(page).getByRole('link').count()).toBe(0);
    await page.goBack();
    // Later alerts get through on both channels.
    alerts = [
      { ...alerts[0], Id: 5, Timestamp: '2024-06-01T11:59:00Z', Delivery: { state: 'sent' } },
      { ...alerts[1], Id: 4, Timestamp: '2024-06-01T11:59:00Z', Delivery: { state: 'sent' } },
      ...alerts,
    ];
    await page.clock.runFor(10_000);
    await expect.poll(() => notice(page).count()).toBe(0);
  });

  it('takes the service word on its channels over the deliveries, when it gives one', async () => {
    const channels = [
      { channel: 'sms', state: 'failing', since: '2024-06-01T11:00:00Z', reason: 'no SMS gateway is set' },
      { channel: 'telegram', state: 'ok' },
    ];
    mock.on('GET', '/api/status', { body: { sources: [], channels } });
    mock.on('GET', '/api/alerts', answer(deliveredAlerts(), 3));
    const { page } = await open('/alerts');
    await page.locator('tbody tr').first().waitFor();
    await notice(page).waitFor();
    await settle();
    expect(await notice(page).getByRole('alert').innerText()).toBe('Alerts by sms are not getting through since 6/1/2024, 1:00:00 PM: no SMS gateway is set.');
  });
});
