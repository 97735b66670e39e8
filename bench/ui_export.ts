// "Export CSV" of 100,000 events from the stand-in, in Chromium: wall time from the press to the saved file,
// and every main-thread task over 50 ms meanwhile (Long Tasks API). Needs the built stand-in
// (build/bin/quellwatch-service) and port 5213: run inside `unshare -rn` like the end-to-end suites.
import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test } from 'vitest';
import { launchBrowser, startAppServer } from '../e2e/support/app';
import { describeMachine } from './ui_machine';

const SERVICE = fileURLToPath(new URL('../build/bin/quellwatch-service', import.meta.url));
const EVENTS = Number(process.env.EXPORT_EVENTS ?? 110_000);
const ROWS = Math.min(EVENTS, 100_000);

async function untilAnswering(url: string, origin: string, service: ChildProcess) {
  for (let i = 0; i < 1200; i++) {
    if (service.exitCode !== null) throw new Error(`stand-in ended with ${service.exitCode}`);
    try {
      if ((await fetch(url, { headers: { Origin: origin } })).ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 250));
  }
  throw new Error('stand-in did not answer');
}

test('export 100,000 events to CSV', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qw-export-'));
  const app = await startAppServer();
  const seedStart = Date.now();
  const service = spawn(SERVICE, ['--db', path.join(dir, 'service.db'), '--seed-events', String(EVENTS), '--allow-origin', app.origin], {
    stdio: 'ignore',
  });
  const browser = await launchBrowser();
  try {
    await untilAnswering('http://127.0.0.1:5213/api/events?page=1&pageSize=1&sortBy=timestamp&sortDir=desc', app.origin, service);
    const seeded = (Date.now() - seedStart) / 1000;
    const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
    const page = await context.newPage();
    await page.addInitScript(() => {
      const w = window as unknown as { longTasks: number[] };
      w.longTasks = [];
      new PerformanceObserver((list) => list.getEntries().forEach((e) => w.longTasks.push(e.duration))).observe({ type: 'longtask' });
    });
    await page.goto(`${app.origin}/#/events`);
    await page.locator('tbody tr').first().waitFor();
    await page.evaluate(() => ((window as unknown as { longTasks: number[] }).longTasks.length = 0));

    const started = Date.now();
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 15 * 60_000 }), page.getByRole('button', { name: 'Export CSV' }).click()]);
    const file = await download.path();
    const seconds = (Date.now() - started) / 1000;
    const lines = fs.readFileSync(file, 'utf8').split('\r\n').length - 2;
    const longTasks = await page.evaluate(() => (window as unknown as { longTasks: number[] }).longTasks);
    console.log(
      [
        `machine: ${describeMachine(browser)}`,
        `stand-in: ${EVENTS} seeded events, up in ${seeded.toFixed(1)} s`,
        `export: ${lines} rows, ${(fs.statSync(file).size / 2 ** 20).toFixed(1)} MiB in ${seconds.toFixed(2)} s (requests of 100 rows)`,
        `main-thread tasks over 50 ms during the export: ${longTasks.length}${longTasks.length ? ` (longest ${Math.max(...longTasks).toFixed(0)} ms)` : ''}`,
      ].join('\n'),
    );
    expect(lines).toBe(ROWS);
    await context.close();
  } finally {
    await browser.close();
    await app.close();
    service.kill('SIGTERM');
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
