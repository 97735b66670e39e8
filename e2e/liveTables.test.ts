import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { RecordedRequest } from './support/mockService';
import { pausedSuite, settle } from './support/pausedPage';
import { alertRecords, anomalyRecords, eventRecords, page as answer } from './support/records';

const FIRST_EVENTS = 'page=1&pageSize=10&sortBy=timestamp&sortDir=desc';

describe('live tables', () => {
  const { mock, open } = pausedSuite();
  // The tables' own requests, without the dashboard's light counts (one row each).
  const tableCalls = (path: string) => mock.calls(path).filter((r: RecordedRequest) => !r.query.includes('pageSize=1&'));
  const queries = (path: string) => tableCalls(path).map((r) => r.query);
  const rowTexts = (p: Page) => p.locator('tbody tr').allInnerTexts();
  const pagerTexts = (p: Page) => p.getByRole('navigation', { name: 'Pages' }).getByRole('button').allInnerTexts();
  const lastUpdated = (p: Page) => p.getByText(/^Last updated: /);
  const localTimeOfDay = (p: Page) =>
    p.evaluate(() => `Last updated: ${new Intl.DateTimeFormat(undefined, { hour: 'numeric', minute: '2-digit', second: '2-digit' }).format(Date.now())}`);

  describe('first request and bare routes', () => {
    it.each([
      ['/events', '/api/events', FIRST_EVENTS, 'Live Event Stream'],
      ['/alerts', '/api/alerts', FIRST_EVENTS, 'Alert History'],
    ])('%s shows the bare view and asks for page 1 at once', async (route, path, query, title) => {
      mock.on('GET', path, { hang: true });
      const { page, errors } = await open(route);
      expect((await mock.waitFor(path)).map((r) => r.query)).toEqual([query]);
      await expect.poll(() => page.getByRole('heading', { level: 2 }).innerText()).toBe(title);
      expect(await page.getByText('Quellwatch Dashboard').count()).toBe(0);
      expect(await page.locator('footer').count()).toBe(0);
      const background = await page.locator('#root > *').first().evaluate((el) => getComputedStyle(el).backgroundImage + getComputedStyle(el).backgroundColor);
      expect(background).toBe('nonergba(0, 0, 0, 0)');
      expect(errors).toEqual([]);
    });

    it('alert history keeps Refresh Now disabled until its first request ends; the event stream does not', async () => {
      mock.on('GET', '/api/alerts', { hang: true });
      const alerts = await open('/alerts');
      await mock.waitFor('/api/alerts');
      expect(await alerts.page.getByRole('button', { name: 'Refresh Now' }).isDisabled()).toBe(true);
      await alerts.context.close();

      mock.reset();
      mock.on('GET', '/api/events', { hang: true });
      const events = await open('/events');
      await mock.waitFor('/api/events');
      expect(await events.page.getByRole('button', { name: 'Refresh Now' }).isDisabled()).toBe(true);
      await events.context.close();

      mock.reset();
      mock.on('GET', '/api/alerts', answer(alertRecords(2), 2));
      const answered = await open('/alerts');
      await expect.poll(() => answered.page.getByRole('button', { name: 'Refresh Now' }).isEnabled()).toBe(true);
    });
  });

  describe('polling', () => {
    it.each([
      ['/events', '/api/events', 5000],
      ['/alerts', '/api/alerts', 10_000],
    ])('%s polls every period, counted afresh from each change; Refresh Now does not restart it', async (route, path, period) => {
      mock.on('GET', path, answer([], 0));
      const { page } = await open(route);
      await mock.waitFor(path, 1);

      await page.clock.runFor(period - 1);
      await settle();
      expect(mock.calls(path)).toHaveLength(1);
      await page.clock.runFor(1);
      await mock.waitFor(path, 2);

      // Refresh Now half-way: one fetch, and the tick stays where it was.
      await page.clock.runFor(period / 2);
      await page.getByRole('button', { name: 'Refresh Now' }).click();
      await mock.waitFor(path, 3);
      await page.clock.runFor(period / 2);
      await mock.waitFor(path, 4);

      // A change 1 s later: one fetch now, the next tick one full period after it.
      await page.clock.runFor(1000);
      await page.getByRole('combobox').selectOption({ index: 1 });
      await mock.waitFor(path, 5);
      await page.clock.runFor(period - 1000);
      await settle();
      expect(mock.calls(path)).toHaveLength(5);
      await page.clock.runFor(1000);
      await mock.waitFor(path, 6);
      expect(queries(path)[5]).toBe(queries(path)[4]);
    });

    it('sends one request per keystroke, and a cleared search leaves the key out', async () => {
      mock.on('GET', '/api/events', answer([], 0));
      const { page } = await open('/events');
      await mock.waitFor('/api/events', 1);
      const search = page.getByPlaceholder('Search all fields…');
      await search.pressSequentially('a&b=c ~*ü');
      await mock.waitFor('/api/events', 10);
      await search.fill('');
      await mock.waitFor('/api/events', 11);
      await settle();
      expect(queries('/api/events').slice(8)).toEqual([
        `${FIRST_EVENTS}&search=a%26b%3Dc+%7E*`,
        `${FIRST_EVENTS}&search=a%26b%3Dc+%7E*%C3%BC`,
        FIRST_EVENTS,
      ]);
    });

    it('sends the dates as the pickers give them, start before end', async () => {
      mock.on('GET', '/api/events', answer([], 0));
      const { page } = await open('/events');
      await mock.waitFor('/api/events', 1);
      await page.getByLabel('Start Date').fill('2024-05-01');
      await mock.waitFor('/api/events', 2);
      await page.getByLabel('End Date').fill('2024-04-01');
      await mock.waitFor('/api/events', 3);
      expect(queries('/api/events').slice(1)).toEqual([
        `${FIRST_EVENTS}&startDate=2024-05-01`,
        `${FIRST_EVENTS}&startDate=2024-05-01&endDate=2024-04-01`,
      ]);
    });

    it('stops polling and drops late answers when the view is left', async () => {
      mock.on('GET', '/api/events', { delayMs: 600, status: 500, body: 'late' });
      mock.on('GET', '/api/alerts', { hang: true });
      const { page, errors } = await open('/events');
      await mock.waitFor('/api/events', 1);
      // The router subscribes to history moves after the first frame.
      await page.clock.runFor(100);
      await page.evaluate(() => {
        location.hash = '#/alerts';
      });
      await mock.waitFor('/api/alerts', 1);
      await page.clock.runFor(30_000);
      await settle(1000);
      expect(mock.calls('/api/events')).toHaveLength(1);
      expect(errors.filter((e) => e.startsWith('Failed to fetch events:'))).toEqual([]);
    });
  });

  describe('pages', () => {
    it('changes page and filter in one step, and the current page button fetches nothing', async () => {
      mock.on('GET', '/api/events', (r) => answer(eventRecords(10, (Number(new URLSearchParams(r.query).get('page')) - 1) * 10 + 1), 95));
      const { page } = await open('/events');
      await expect.poll(() => pagerTexts(page)).toEqual(['Prev', '1', '2', '...', '10', 'Next']);
      await page.getByRole('button', { name: '2', exact: true }).click();
      await page.getByRole('button', { name: '3', exact: true }).click();
      await mock.waitFor('/api/events', 3);
      await expect.poll(() => pagerTexts(page)).toEqual(['Prev', '1', '2', '3', '4', '...', '10', 'Next']);
      await page.getByRole('button', { name: '3', exact: true }).click();
      await page.getByRole('combobox').selectOption('severity');
      await mock.waitFor('/api/events', 4);
      await settle();
      expect(queries('/api/events').slice(1)).toEqual([
        'page=2&pageSize=10&sortBy=timestamp&sortDir=desc',
        'page=3&pageSize=10&sortBy=timestamp&sortDir=desc',
        'page=1&pageSize=10&sortBy=severity&sortDir=desc',
      ]);
      expect(await page.getByRole('button', { name: 'Prev' }).isDisabled()).toBe(true);
    });

    it('pulls a page beyond the last back, keeping the rows shown until the last page answers', async () => {
      let total = 40;
      let holdPage3 = false;
      mock.on('GET', '/api/events', (r) => {
        const n = Number(new URLSearchParams(r.query).get('page'));
        if (n === 3 && holdPage3) return { hang: true };
        return answer(eventRecords(n === 4 ? 10 : 10, (n - 1) * 10 + 1), total);
      });
      const { page } = await open('/events');
      await expect.poll(() => pagerTexts(page)).toEqual(['Prev', '1', '2', '3', '4', 'Next']);
      await page.getByRole('button', { name: '4', exact: true }).click();
      await expect.poll(async () => (await rowTexts(page))[0]).toContain('host-31');
      total = 25;
      holdPage3 = true;
      await page.getByRole('button', { name: 'Refresh Now' }).click();
      await mock.waitFor('/api/events', 4);
      expect(queries('/api/events')[3]).toBe('page=3&pageSize=10&sortBy=timestamp&sortDir=desc');
      expect((await rowTexts(page))[0]).toContain('host-31');
      expect(await pagerTexts(page)).toEqual(['Prev', '1', '2', '3', '4', 'Next']);
      expect(await page.locator('[aria-current=page]').innerText()).toBe('3');
    });

    it('with a total of 0 shows no page numbers, and Next moves on without being pulled back', async () => {
      mock.on('GET', '/api/anomalies', answer([], 0));
      mock.on('GET', '/api/configuration', { hang: true });
      const { page } = await open('/dashboard');
      await mock.waitFor('/api/anomalies', 1);
      expect(queries('/api/anomalies')).toEqual(['page=1&pageSize=5&sortBy=timestamp&sortDir=desc']);
      await expect.poll(() => pagerTexts(page)).toEqual(['Prev', 'Next']);
      expect(await page.getByRole('button', { name: 'Prev' }).isDisabled()).toBe(true);
      await page.getByRole('button', { name: 'Next' }).click();
      await expect.poll(() => queries('/api/anomalies').length).toBe(2);
      await settle();
      expect(queries('/api/anomalies')[1]).toBe('page=2&pageSize=5&sortBy=timestamp&sortDir=desc');
      expect(await page.getByRole('button', { name: 'Prev' }).isEnabled()).toBe(true);
      expect(tableCalls('/api/anomalies')).toHaveLength(2);
    });

    it('drops a slow answer to a query that has since changed', async () => {
      mock.on('GET', '/api/events', (r) => {
        const search = new URLSearchParams(r.query).get('search');
        if (search === 'a') return { delayMs: 800, ...answer(eventRecords(1, 100), 1) };
        return answer(eventRecords(1, search === 'ab' ? 200 : 1), 1);
      });
      const { page } = await open('/events');
      await mock.waitFor('/api/events', 1);
      await page.getByPlaceholder('Search all fields…').pressSequentially('ab');
      await expect.poll(async () => (await rowTexts(page)).join()).toContain('host-200');
      await settle(1200);
      expect((await rowTexts(page)).join()).toContain('host-200');
    });
  });

  describe('answers out of order', () => {
    it('drops an older answer of the same query that arrives after a newer one', async () => {
      // Request 2 (Refresh Now) answers late with the older snapshot; request 3 (the poll) answers first.
      mock.on('GET', '/api/events', () => {
        const n = mock.calls('/api/events').length;
        if (n === 2) return { delayMs: 800, ...answer(eventRecords(1, 100), 1) };
        return answer(eventRecords(1, n === 1 ? 1 : 300), 1);
      });
      const { page } = await open('/events');
      await expect.poll(async () => (await rowTexts(page)).join()).toContain('host-1');
      await page.getByRole('button', { name: 'Refresh Now' }).click();
      await mock.waitFor('/api/events', 2);
      await page.clock.runFor(5000);
      await mock.waitFor('/api/events', 3);
      await expect.poll(async () => (await rowTexts(page)).join()).toContain('host-300');
      const stamp = await lastUpdated(page).innerText();
      await settle(1200);
      expect((await rowTexts(page)).join()).toContain('host-300');
      expect(await lastUpdated(page).innerText()).toBe(stamp);
    });

    it('an older request failing after a newer answer leaves the alert rows', async () => {
      mock.on('GET', '/api/alerts', () => {
        const n = mock.calls('/api/alerts').length;
        if (n === 2) return { delayMs: 800, body: 'not json' };
        return answer(alertRecords(3, n === 1 ? 1 : 300), 3);
      });
      const { page, errors } = await open('/alerts');
      await expect.poll(() => rowTexts(page)).toHaveLength(3);
      await page.getByRole('button', { name: 'Refresh Now' }).click();
      await mock.waitFor('/api/alerts', 2);
      await page.clock.runFor(10_000);
      await expect.poll(async () => (await rowTexts(page)).join()).toContain('host-300');
      await expect.poll(() => errors.filter((e) => e.startsWith('Failed to load alerts:'))).toHaveLength(1);
      expect(await rowTexts(page)).toHaveLength(3);
    });
  });

  describe('failures', () => {
    it('event stream keeps its rows and its Last updated time, and writes its line', async () => {
      let fail = false;
      mock.on('GET', '/api/events', () => (fail ? { drop: true } : answer(eventRecords(3), 3)));
      const { page, errors } = await open('/events');
      await expect.poll(() => rowTexts(page)).toHaveLength(3);
      const firstStamp = await lastUpdated(page).innerText();
      expect(firstStamp).toBe(await localTimeOfDay(page));
      fail = true;
      await page.clock.runFor(5000);
      await expect.poll(() => errors.filter((e) => e.startsWith('Failed to fetch events:'))).toHaveLength(1);
      // A failure is not an update: the time stays that of the rows shown.
      expect(await lastUpdated(page).innerText()).toBe(firstStamp);
      expect(await localTimeOfDay(page)).not.toBe(firstStamp);
      expect(await rowTexts(page)).toHaveLength(3);
      expect(await page.getByRole('button', { name: 'Refresh Now' }).isEnabled()).toBe(true);
    });

    it('an event whose Timestamp is a number fails the whole answer', async () => {
      let bad = false;
      mock.on('GET', '/api/events', () => answer(bad ? [...eventRecords(1, 50), { Id: 99, Timestamp: 1714558830 }] : eventRecords(2), 2));
      const { page, errors } = await open('/events');
      await expect.poll(() => rowTexts(page)).toHaveLength(2);
      bad = true;
      await page.getByRole('button', { name: 'Refresh Now' }).click();
      await expect.poll(() => errors.filter((e) => e.startsWith('Failed to fetch events:'))).toHaveLength(1);
      expect((await rowTexts(page)).join()).not.toContain('host-50');
    });

    it('alert history empties its rows, keeps its pager and its Last updated time', async () => {
      let fail = false;
      mock.on('GET', '/api/alerts', () => (fail ? { body: 'not json', status: 200 } : answer(alertRecords(10), 42)));
      const { page, errors } = await open('/alerts');
      await expect.poll(() => rowTexts(page)).toHaveLength(10);
      const stamp = await lastUpdated(page).innerText();
      fail = true;
      await page.clock.runFor(10_000);
      await expect.poll(() => rowTexts(page)).toHaveLength(0);
      expect(errors.filter((e) => e.startsWith('Failed to load alerts:'))).toHaveLength(1);
      expect(await lastUpdated(page).innerText()).toBe(stamp);
      expect(await pagerTexts(page)).toEqual(['Prev', '1', '2', '3', '4', '5', 'Next']);
      expect(await page.getByRole('button', { name: 'Refresh Now' }).isEnabled()).toBe(true);
      fail = false;
      await page.clock.runFor(10_000);
      await expect.poll(() => rowTexts(page)).toHaveLength(10);
    });

    it('alert history after a failed first request: no rows, no Last updated, Prev and Next alone', async () => {
      mock.on('GET', '/api/alerts', { body: { totalCount: 3 } });
      const { page, errors } = await open('/alerts');
      await expect.poll(() => errors.filter((e) => e.startsWith('Failed to load alerts:'))).toHaveLength(1);
      await expect.poll(() => page.getByRole('button', { name: 'Refresh Now' }).isEnabled()).toBe(true);
      expect(await lastUpdated(page).count()).toBe(0);
      expect(await rowTexts(page)).toEqual([]);
      expect(await pagerTexts(page)).toEqual(['Prev', 'Next']);
    });

    it('anomaly log keeps its rows and its Last updated time, and writes its line', async () => {
      let fail = false;
      mock.on('GET', '/api/anomalies', () => (fail ? { body: [] } : answer(anomalyRecords(5), 12)));
      mock.on('GET', '/api/configuration', { hang: true });
      const { page, errors } = await open('/dashboard');
      await expect.poll(() => rowTexts(page)).toHaveLength(5);
      expect(await pagerTexts(page)).toEqual(['Prev', '1', '2', '3', 'Next']);
      const stamp = await lastUpdated(page).innerText();
      fail = true;
      await page.clock.runFor(5000);
      await expect.poll(() => errors.filter((e) => e.startsWith('Failed to fetch anomalies:'))).toHaveLength(1);
      expect(await rowTexts(page)).toHaveLength(5);
      expect(await lastUpdated(page).innerText()).toBe(stamp);
      fail = false;
      await page.clock.runFor(5000);
      await expect.poll(() => lastUpdated(page).innerText()).toBe(await localTimeOfDay(page));
    });
  });

  describe('cells', () => {
    it('shows the event columns, badges, fallbacks and the time in the local zone', async () => {
      mock.on(
        'GET',
        '/api/events',
        answer(
          [
            { Id: 1, Timestamp: '2024-05-01T10:20:30.1234567Z', Hostname: 'web-1', Type: 'Login', Severity: 'CRITICAL', OperatingSystem: 'Windows', Username: '', City: 'Lyon', Country: 'France', Message: 'm1' },
            { Id: 2, Timestamp: '2024-05-01T10:20:30', Severity: 'warning', OperatingSystem: 'LINUX', City: 'Lyon', Country: '' },
            { Id: 3, Severity: 'critical ', OperatingSystem: 'bsd' },
          ],
          3,
        ),
      );
      const { page } = await open('/events');
      await expect.poll(() => rowTexts(page)).toHaveLength(3);
      const cells = await page.locator('tbody tr').evaluateAll((rows) => rows.map((r) => [...r.children].map((c) => c.textContent)));
      expect(cells).toEqual([
        ['5/1/2024, 12:20:30 PM', 'web-1', 'Login', '🔥 Critical', '🪟 Windows', '-', '-', 'Lyon, France', 'm1'],
        ['5/1/2024, 10:20:30 AM', '', '', '⚠ Warning', '🐧 Linux', '-', '-', '-', ''],
        ['', '', '', 'Info', '❓ Unknown', '-', '-', '-', ''],
      ]);
      expect(await page.locator('thead th').allInnerTexts()).toEqual(['TIMESTAMP', 'HOSTNAME', 'TYPE', 'SEVERITY', 'OS', 'USER', 'IP', 'LOCATION', 'MESSAGE']);
      const colours = await page.locator('tbody tr').first().locator('span').evaluateAll((s) => s.map((e) => getComputedStyle(e).backgroundColor));
      expect(colours).toEqual(['rgb(220, 38, 38)', 'rgb(29, 78, 216)']);
    });

    it('renders hostile strings as text', async () => {
      const markup = '<img src=x onerror="document.title=\'owned\'"><b>bold</b>';
      const long = 'x'.repeat(2000);
      const rtl = 'مرحبا \u202Eevil\u202C שלום';
      mock.on('GET', '/api/alerts', answer([{ Id: 1, Timestamp: markup, Type: markup, Channel: rtl, Hostname: long, Message: { __html: '<i>no</i>' } }], 1));
      const { page, errors } = await open('/alerts');
      await expect.poll(() => rowTexts(page)).toHaveLength(1);
      const cells = await page.locator('tbody td').allTextContents();
      // Runs too long to wrap are cut in the middle; the hover and the details have them whole.
      expect(cells).toEqual([markup, '<img src=x onerror="d…\u200b/b>', rtl, `${'x'.repeat(10)}…\u200b${'x'.repeat(13)}`, '{"__html":"<i>no</i>"}']);
      expect(await page.locator('tbody img, tbody b, tbody i').count()).toBe(0);
      expect(await page.title()).not.toBe('owned');
      // So the long text no longer widens the table, and the page never scrolls sideways.
      const box = await page.locator('table').evaluate((t) => ({ box: t.parentElement!.clientWidth, table: t.scrollWidth, page: document.documentElement.scrollWidth }));
      expect(box.table).toBeLessThanOrEqual(box.box);
      expect(box.page).toBeLessThanOrEqual(1024);
      expect(errors).toEqual([]);
    });
  });
});
