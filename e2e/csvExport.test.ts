// "Export CSV": all pages of the current query one after another, with progress and Cancel, saved as a download.
import fs from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { expectSameColours } from './support/colours';
import { pausedSuite, settle } from './support/pausedPage';
import { alertRecords, eventRecords, page as answer } from './support/records';

describe('CSV export', () => {
  const { mock, open } = pausedSuite();
  const pageOf = (query: string) => Number(new URLSearchParams(query).get('page'));
  const exportButton = (p: Page) => p.getByRole('button', { name: 'Export CSV' });

  async function exported(p: Page): Promise<{ name: string; text: string }> {
    // A thousand pages take a while on a busy machine.
    const [download] = await Promise.all([p.waitForEvent('download', { timeout: 110_000 }), exportButton(p).click()]);
    return { name: download.suggestedFilename(), text: fs.readFileSync(await download.path(), 'utf8') };
  }

  it('writes every page of the filtered, sorted query in column order plus Source, quoted and defused', async () => {
    const hostile = eventRecords(1, 1, { Message: '=HYPERLINK("http://x")', Username: '+1 555', Source: 'sshd, "main"', City: 'Zürich', Country: 'CH' });
    mock.on('GET', '/api/events', (r) => {
      if (r.query.includes('pageSize=10&')) return answer(eventRecords(10), 250);
      const n = pageOf(r.query);
      const items = n === 1 ? [...hostile, ...eventRecords(99, 2)] : eventRecords(n === 3 ? 50 : 100, (n - 1) * 100 + 1);
      return answer(items, 250);
    });
    const { page } = await open('/events');
    await page.locator('tbody tr').first().waitFor();
    await page.getByPlaceholder('Search all fields…').fill('host');
    await page.getByRole('combobox').selectOption('hostname');
    await settle();
    const { name, text } = await exported(page);
    expect(name).toMatch(/^quellwatch-events-\d{4}-\d{2}-\d{2}\.csv$/);
    expect(mock.calls('/api/events').map((r) => r.query).filter((q) => q.includes('pageSize=100&'))).toEqual(
      [1, 2, 3].map((n) => `page=${n}&pageSize=100&sortBy=hostname&sortDir=desc&search=host`),
    );
    const lines = text.split('\r\n');
    expect(lines).toHaveLength(1 + 250 + 1);
    expect(lines[0]).toBe('"Id","Timestamp","Hostname","Type","Severity","OS","User","IP","Location","Message","Source"');
    expect(lines[1]).toBe(
      `"1","2024-05-01T10:20:30.1234567Z","host-1","Login","critical","linux","'+1 555","10.0.0.1","Zürich, CH","'=HYPERLINK(""http://x"")","sshd, ""main"""`,
    );
    expect(lines[250]).toBe('"250","2024-05-01T10:20:30.1234567Z","host-250","Login","critical","linux","alice","10.0.0.1","Lyon, France","event 250",""');
    expect(lines[251]).toBe('');
    // A plain browser cannot tell whether the file was kept.
    await page.getByText(`Handed 250 rows to the browser as ${name}.`).waitFor();
    expect(await page.getByText(/Exported/).count()).toBe(0);
  });

  it('Cancel stops between pages and saves nothing', async () => {
    mock.on('GET', '/api/alerts', (r) => (r.query.includes('pageSize=100&') && pageOf(r.query) === 2 ? { hang: true } : answer(alertRecords(10), 300)));
    const { page } = await open('/alerts');
    await page.locator('tbody tr').first().waitFor();
    let downloads = 0;
    page.on('download', () => downloads++);
    await exportButton(page).click();
    await page.getByText('10 of 300 rows').waitFor();
    expect(await page.getByRole('progressbar', { name: 'Export progress' }).count()).toBe(1);
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByText('Export cancelled.').waitFor();
    expect(await exportButton(page).isEnabled()).toBe(true);
    await settle(500);
    expect(downloads).toBe(0);
  });

  it('stops at 100,000 rows and says so', async () => {
    mock.on('GET', '/api/alerts', (r) => answer(alertRecords(100, (pageOf(r.query) - 1) * 100 + 1), 100_050));
    const { page } = await open('/alerts');
    await page.locator('tbody tr').first().waitFor();
    const { text } = await exported(page);
    expect(text.split('\r\n')).toHaveLength(1 + 100_000 + 1);
    const sent = mock.calls('/api/alerts').filter((r) => r.query.includes('pageSize=100&')).map((r) => pageOf(r.query));
    // Pages 1 to 1000 and no further (a browser may resend a request whose connection the server closed).
    expect([new Set(sent).size, Math.max(...sent)]).toEqual([1000, 1000]);
    await page
      .getByText(/^Handed the first 100,000 of 100,050 rows to the browser as .*\. That is the most one export writes: narrow the filters for the rest\.$/)
      .waitFor();
  }, 120_000);

  it('drops rows already written when new ones push the list down a page, and counts the new ones', async () => {
    // Ids 300 down to 1, newest first; 5 rows arrive after the first page was read.
    const newest = (from: number, n: number) => alertRecords(n, from - n + 1).reverse();
    mock.on('GET', '/api/alerts', (r) => {
      if (!r.query.includes('pageSize=100&')) return answer(newest(300, 10), 300);
      const n = pageOf(r.query);
      return n === 1 ? answer(newest(300, 100), 300) : answer(newest(305 - (n - 1) * 100, 100).filter((a) => a.Id > 0), 305);
    });
    const { page } = await open('/alerts');
    await page.locator('tbody tr').first().waitFor();
    const { text } = await exported(page);
    const ids = text.split('\r\n').slice(1, -1).map((line) => Number(line.split(',')[0].replaceAll('"', '')));
    expect(ids).toEqual(Array.from({ length: 300 }, (_, i) => 300 - i));
    await page.getByText(/^Handed 300 rows to the browser as .*\. 5 rows arrived while it ran and may not be in it\.$/).waitFor();
  });

  describe('in the desktop host', () => {
    // The host's channel, as the engine provides it, recording what the page posts.
    const bridge = (p: Page) =>
      p.evaluate(() => {
        const w = window as unknown as { posted: string[]; webkit: unknown };
        w.posted = [];
        w.webkit = { messageHandlers: { quellwatch: { postMessage: (text: string) => w.posted.push(text) } } };
      });
    const hostSays = (p: Page, detail: object) => p.evaluate((d) => dispatchEvent(new CustomEvent('quellwatch-host', { detail: d })), detail);

    async function exportInHost() {
      mock.on('GET', '/api/events', answer(eventRecords(3), 3));
      const { page } = await open('/events');
      await page.locator('tbody tr').first().waitFor();
      await bridge(page);
      const [download] = await Promise.all([page.waitForEvent('download'), exportButton(page).click()]);
      const name = download.suggestedFilename();
      await page.getByText(`Saving ${name}…`).waitFor();
      return { page, name };
    }

    it('says Exported only once the host has written the file, with where, and opens that folder', async () => {
      const { page, name } = await exportInHost();
      expect(await page.getByText(/Exported/).count()).toBe(0);
      await hostSays(page, { kind: 'download', state: 'saved', fileName: name, folder: '/home/u/Downloads' });
      await page.getByText(`Exported 3 rows to ${name} in /home/u/Downloads.`).waitFor();
      await page.getByRole('button', { name: 'Open folder' }).click();
      expect(await page.evaluate(() => (window as unknown as { posted: string[] }).posted)).toEqual(['{"kind":"open-download-folder"}']);
    });

    it('says where the file is when no file manager could open its folder', async () => {
      const { page, name } = await exportInHost();
      await hostSays(page, { kind: 'download', state: 'saved', fileName: name, folder: '/home/u/Downloads' });
      await page.getByRole('button', { name: 'Open folder' }).click();
      // The host reports only a failure; another kind of message changes nothing.
      await hostSays(page, { kind: 'download', state: 'cancelled' });
      await page.getByText(`Exported 3 rows to ${name} in /home/u/Downloads.`).waitFor();
      await hostSays(page, { kind: 'open-folder', state: 'failed' });
      const note = page.getByText(`No file manager could open the folder: the file is at /home/u/Downloads/${name}`, { exact: true });
      await note.waitFor();
      await expectSameColours(page, [await note.evaluate((e) => getComputedStyle(e).color)], ['#dc2626']);
      expect(await page.getByRole('button', { name: 'Open folder' }).count()).toBe(0);
    });

    it.each([
      [{ state: 'cancelled' }, 'Export cancelled: nothing was saved.', '#374151'],
      [{ state: 'failed', reason: 'Permission denied' }, 'Export failed: Permission denied', '#dc2626'],
    ])('a host outcome of %j reads as such', async (outcome, text, colour) => {
      const { page } = await exportInHost();
      await hostSays(page, { kind: 'other' });
      await hostSays(page, { kind: 'download', ...outcome });
      const note = page.getByText(text, { exact: true });
      await note.waitFor();
      await expectSameColours(page, [await note.evaluate((e) => getComputedStyle(e).color)], [colour]);
      expect(await page.getByRole('button', { name: 'Open folder' }).count()).toBe(0);
      expect(await page.getByText(/Exported/).count()).toBe(0);
    });
  });
});
