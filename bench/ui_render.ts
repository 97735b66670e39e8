// Main-thread time of applying one 10-row answer to the event stream, over many refreshes.
// Measured in the page with the Performance API: from the moment an answer's JSON is parsed to the end of
// the forced layout in the next task (state update, render, DOM, style, layout). Refreshes are pressed
// rather than waited for, which applies answers the same way as a timer tick, only faster.
import { expect, test } from 'vitest';
import { withUiRig } from './ui_rig';
import { eventRecords } from '../e2e/support/records';
import { describeMachine, percentile } from './ui_machine';

const WARM_UP = 30;
const SAMPLES = 300;

test('apply a 10-row answer', async () => {
  await withUiRig(async ({ mock, app, browser }) => {
    let serial = 0;
    // Fresh rows every time, with every badge kind, so each answer changes every cell.
    mock.on('GET', '/api/events', () => {
      serial += 1;
      const severities = ['critical', 'warning', 'info'];
      const systems = ['windows', 'linux', 'bsd'];
      const items = eventRecords(10, serial * 10).map((e, i) => ({
        ...e,
        Timestamp: new Date(Date.UTC(2024, 4, 1, 10, 0, serial * 10 + i, 123)).toISOString().replace('Z', '4567Z'),
        Severity: severities[(serial + i) % 3],
        OperatingSystem: systems[(serial + i) % 3],
        Username: i % 4 ? `user-${serial}-${i}` : '',
      }));
      return { body: { items, totalCount: 1000 } };
    });

    const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
    const page = await context.newPage();
    await page.addInitScript(() => {
      const w = window as unknown as { applyTimes: number[][] };
      w.applyTimes = [];
      const json = Response.prototype.json;
      Response.prototype.json = function () {
        return json.call(this).then((body: unknown) => {
          const start = performance.now();
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            const scripted = performance.now();
            void document.body.offsetHeight;
            w.applyTimes.push([performance.now() - start, scripted - start, performance.now() - scripted]);
          };
          channel.port2.postMessage(null);
          return body;
        });
      };
    });
    await page.goto(`${app.origin}/#/events`);
    const refresh = page.getByRole('button', { name: 'Refresh Now' });
    const applied = () => page.evaluate(() => (window as unknown as { applyTimes: number[][] }).applyTimes.length);
    for (let i = 0; i < WARM_UP + SAMPLES; i += 1) {
      const before = await applied();
      await expect.poll(() => refresh.isEnabled()).toBe(true);
      // A timer tick comes 5 s after the last: the rows' colour transitions from that answer are long over.
      await page.waitForFunction(() => document.getAnimations().length === 0);
      await refresh.click();
      await expect.poll(applied).toBeGreaterThan(before);
    }
    const samples = (await page.evaluate(() => (window as unknown as { applyTimes: number[][] }).applyTimes)).slice(-SAMPLES);
    const column = (k: number) => samples.map((x) => x[k]).sort((a, b) => a - b);
    const line = (name: string, xs: number[]) =>
      `${name}: median ${percentile(xs, 50).toFixed(1)} ms, p95 ${percentile(xs, 95).toFixed(1)} ms, max ${xs[xs.length - 1].toFixed(1)} ms`;
    console.log(
      [
        `machine: ${describeMachine(browser)}`,
        `samples: ${SAMPLES} answers of 10 fresh event rows (after ${WARM_UP} warm-up); timer resolution 0.1 ms`,
        line('apply, total (state, render, DOM, style, layout)', column(0)),
        line('  of which script (state, render, DOM)', column(1)),
        line('  of which style and layout', column(2)),
      ].join('\n'),
    );
    expect(samples).toHaveLength(SAMPLES);
    await context.close();
  });
});
