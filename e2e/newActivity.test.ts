// New activity: rows marked as they arrive, the count of arrivals while paused, the tabs' counts of new records,
// opt-in notifications that open their record, and the zone and quick picks of the date filters.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { CLOCK_START, pausedSuite, settle } from './support/pausedPage';
import { alertRecords, anomalyRecords, eventRecords, page as answer } from './support/records';

describe('new activity', () => {
  const { mock, open, browser, origin } = pausedSuite();
  const marks = (p: Page) => p.locator('tbody tr').evaluateAll((rows) => rows.map((r) => /row-new-[ab]/.exec(r.className)?.[0] ?? ''));
  const pill = (p: Page, name: string) => p.locator('main button[aria-pressed]', { hasText: name });

  it('marks the rows an answer brought, and only those, afresh with every answer', async () => {
    let ids = [3, 2, 1];
    mock.on('GET', '/api/events', () => answer(ids.map((id) => eventRecords(1, id)[0]), ids.length));
    const { page } = await open('/events');
    await page.locator('tbody tr').nth(2).waitFor();
    expect(await marks(page)).toEqual(['', '', '']);
    ids = [5, 4, 3];
    await page.clock.runFor(5000);
    await expect.poll(() => marks(page)).toEqual(['row-new-b', 'row-new-b', '']);
    ids = [6, 5, 4];
    await page.clock.runFor(5000);
    // The same first row element, marked under the other name so its animation starts again.
    await expect.poll(() => marks(page)).toEqual(['row-new-a', '', '']);
    // A new page is not news.
    ids = [9, 8, 7];
    await page.getByPlaceholder('Search all fields…').fill('x');
    await expect.poll(() => page.locator('tbody tr').first().innerText()).toContain('host-9');
    expect(await marks(page)).toEqual(['', '', '']);
  });

  it('while paused, says how many rows arrived since the pause, from the total', async () => {
    let total = 3;
    mock.on('GET', '/api/events', () => answer(eventRecords(3), total));
    const { page } = await open('/events');
    await expect.poll(() => page.getByRole('status').innerText()).toBe('Live');
    await page.getByRole('button', { name: 'Pause' }).click();
    total = 1003;
    await page.clock.runFor(5000);
    await expect.poll(() => page.getByRole('status').innerText()).toBe('Paused · 1,000 new since the pause');
    await page.getByRole('button', { name: 'Resume' }).click();
    await expect.poll(() => page.getByRole('status').innerText()).toBe('Live');
  });

  it('counts new anomalies and alerts on their tabs until the tab is shown', async () => {
    let anomalies = 5;
    let alerts = 2;
    mock.on('GET', '/api/anomalies', () => answer(anomalyRecords(1, anomalies), anomalies));
    mock.on('GET', '/api/alerts', () => answer(alertRecords(1, alerts), alerts));
    mock.on('GET', '/api/configuration', { hang: true });
    const { page } = await open('/dashboard');
    await page.getByRole('heading', { name: 'Anomaly Log' }).waitFor();
    await settle();
    // One light request per list, of one row.
    expect(mock.calls('/api/alerts').map((r) => r.query)).toEqual(['page=1&pageSize=1&sortBy=timestamp&sortDir=desc']);
    alerts = 5;
    anomalies = 7;
    await page.clock.runFor(10_000);
    await expect.poll(() => pill(page, 'Alerts').textContent()).toBe('Alerts3 new');
    // The anomaly log is on screen: its news are seen.
    expect(await pill(page, 'Anomalies').textContent()).toBe('Anomalies');
    expect(mock.calls('/api/alerts')).toHaveLength(2);
    await pill(page, 'Alerts').click();
    await expect.poll(() => pill(page, 'Alerts').textContent()).toBe('Alerts');
    anomalies = 9;
    await page.clock.runFor(5000);
    await expect.poll(() => pill(page, 'Anomalies').textContent()).toBe('Anomalies2 new');
  });

  it('announces new records once asked to, and a click opens the newest in its tab', async () => {
    let anomalies = 1;
    mock.on('GET', '/api/anomalies', () => answer(anomalyRecords(1, anomalies), anomalies));
    mock.on('GET', '/api/alerts', answer(alertRecords(1), 1));
    mock.on('GET', '/api/configuration', { hang: true });
    const { page } = await open('/dashboard');
    await page.evaluate(() => {
      const w = window as unknown as { shown: { title: string; body: string; onclick?: () => void }[]; Notification: unknown };
      w.shown = [];
      w.Notification = class {
        static permission = 'default';
        static requestPermission = async () => ((this.permission = 'granted'), 'granted');
        onclick?: () => void;
        constructor(
          readonly title: string,
          readonly options: { body: string },
        ) {
          w.shown.push({ title, body: options.body, onclick: () => this.onclick?.() });
        }
      };
    });
    const shown = () => page.evaluate(() => (window as unknown as { shown: { title: string; body: string }[] }).shown.map(({ title, body }) => `${title}: ${body}`));
    await page.getByRole('button', { name: 'Events', exact: true }).click();
    await page.clock.runFor(300);
    anomalies = 2;
    await page.clock.runFor(5000);
    await settle();
    expect(await shown()).toEqual([]); // not asked for
    await page.getByRole('checkbox', { name: 'Desktop notifications' }).check();
    await expect.poll(() => page.getByRole('checkbox', { name: 'Desktop notifications' }).isChecked()).toBe(true);
    anomalies = 4;
    await page.clock.runFor(5000);
    await expect.poll(shown).toEqual(['2 new anomalies: FileDeleteBurst on host-4']);
    await page.evaluate(() => (window as unknown as { shown: { onclick: () => void }[] }).shown[0].onclick());
    await page.clock.runFor(600);
    const details = page.getByRole('dialog', { name: 'Record details' });
    await details.waitFor();
    expect(await details.innerText()).toContain('anomaly 4');
    expect(await page.getByRole('heading', { name: 'Anomaly Log' }).count()).toBe(1);
  });

  it('with notifications on, a service that stops answering is announced once', async () => {
    let down = false;
    mock.on('GET', '/api/anomalies', () => (down ? { drop: true } : answer(anomalyRecords(1), 1)));
    mock.on('GET', '/api/alerts', () => (down ? { drop: true } : answer(alertRecords(1), 1)));
    mock.on('GET', '/api/configuration', { hang: true });
    const { page } = await open('/dashboard');
    await page.evaluate(() => {
      const w = window as unknown as { shown: string[]; Notification: unknown };
      w.shown = [];
      w.Notification = class {
        static permission = 'granted';
        static requestPermission = async () => 'granted';
        constructor(title: string, options: { body: string }) {
          w.shown.push(`${title}: ${options.body}`);
        }
      };
    });
    const shown = () => page.evaluate(() => (window as unknown as { shown: string[] }).shown);
    await page.getByRole('checkbox', { name: 'Desktop notifications' }).check();
    await expect.poll(() => page.getByRole('checkbox', { name: 'Desktop notifications' }).isChecked()).toBe(true);
    down = true;
    await page.clock.runFor(5000);
    await expect.poll(shown).toEqual(['Quellwatch service not answering: The Quellwatch service at http://127.0.0.1:5213/api has not answered since 2:00:06 PM.']);
    // Further failures are the same outage.
    await page.clock.runFor(10_000);
    await settle();
    expect(await shown()).toHaveLength(1);
  });

  it('leaves the notifications switch off when the answer is not a grant, and says when they are blocked', async () => {
    mock.on('GET', '/api/anomalies', answer(anomalyRecords(1), 1));
    mock.on('GET', '/api/configuration', { hang: true });
    const { page } = await open('/dashboard');
    const box = page.getByRole('checkbox', { name: /^Desktop notifications/ });
    for (const [answer, label] of [
      ['default', 'Desktop notifications'], // the request never reached anyone (the engine may say so at once)
      ['denied', 'Desktop notifications (blocked)'],
    ]) {
      await page.evaluate((a) => {
        (window as unknown as { Notification: unknown }).Notification = class {
          static permission = 'default';
          static requestPermission = async () => ((this.permission = a), a);
        };
      }, answer);
      await box.click();
      await settle();
      await expect.poll(() => page.locator('main label').last().innerText()).toBe(label);
      expect(await box.isChecked()).toBe(false);
    }
  });

  it('says the zone once per table, and its quick picks fill the dates in that zone', async () => {
    const context = await browser().newContext({ locale: 'en-US', timezoneId: 'Asia/Tokyo' });
    try {
      // 16:00 UTC on 1 June is 01:00 on 2 June in Tokyo.
      await context.clock.install({ time: CLOCK_START + 4 * 3600_000 });
      await context.clock.pauseAt(CLOCK_START + 4 * 3600_000 + 1000);
      mock.on('GET', '/api/events', answer(eventRecords(1), 1));
      const page = await context.newPage();
      await page.goto(`${origin()}/#/events`);
      await page.locator('tbody tr').first().waitFor();
      expect(await page.getByText(/^Times in /).allInnerTexts()).toEqual(['Times in Asia/Tokyo (GMT+9)']);
      const dates = () => mock.calls('/api/events').at(-1)!.query.replace(/^.*search=[^&]*&?|^.*sortDir=desc&?/, '');
      for (const [pick, sent] of [
        ['Today', 'startDate=2024-06-02&endDate=2024-06-02'],
        ['Yesterday', 'startDate=2024-06-01&endDate=2024-06-01'],
        ['Last 7 days', 'startDate=2024-05-27&endDate=2024-06-02'],
      ]) {
        await page.getByRole('button', { name: pick, exact: true }).click();
        await expect.poll(dates).toBe(sent);
      }
      expect(await page.locator('input[type=date]').evaluateAll((inputs) => inputs.map((i) => (i as HTMLInputElement).value))).toEqual([
        '2024-05-27',
        '2024-06-02',
      ]);
    } finally {
      await context.close();
    }
  });
});
