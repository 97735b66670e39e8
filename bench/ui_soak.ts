// A dashboard left polling for a simulated day: the page clock is stopped and moved on one poll period at a
// time, and the mock answers every poll with fresh rows. Every simulated hour, after a forced garbage
// collection, the JavaScript heap in use and the DOM node count are recorded.
import { expect, test } from 'vitest';
import { withUiRig } from './ui_rig';
import { anomalyRecords } from '../e2e/support/records';
import { openPausedPage } from '../e2e/support/pausedPage';
import { describeMachine, scriptModuleBytes } from './ui_machine';

const HOURS = Number(process.env.SOAK_HOURS ?? 24);
const PERIOD_MS = 5000;
const POLLS_PER_HOUR = 3_600_000 / PERIOD_MS;

test(`dashboard polling for ${HOURS} simulated hours`, async () => {
  await withUiRig(async ({ mock, app, browser }) => {
    let serial = 0;
    mock.on('GET', '/api/anomalies', () => {
      serial += 1;
      const types = ['FileDeleteBurst', 'FailedLogin', 'FileModify'];
      const items = anomalyRecords(5, serial * 5).map((a, i) => ({
        ...a,
        timestamp: new Date(Date.UTC(2024, 4, 1) + serial * PERIOD_MS + i).toISOString(),
        type: types[(serial + i) % 3],
        description: `anomaly ${serial}-${i} ${'detail '.repeat(serial % 7)}`,
      }));
      return { body: { items, totalCount: 5000 + serial } };
    });
    mock.on('GET', '/api/configuration', { hang: true });

    const { page, context } = await openPausedPage(browser, app.origin, '/dashboard');
    const cdp = await context.newCDPSession(page);
    await mock.waitFor('/api/anomalies', 1);
    const sample = async (hour: number) => {
      await cdp.send('HeapProfiler.collectGarbage');
      const heap = await cdp.send('Runtime.getHeapUsage');
      const dom = await cdp.send('Memory.getDOMCounters');
      const elements = await page.evaluate(() => document.getElementsByTagName('*').length);
      return { hour, heapUsed: heap.usedSize, nodes: dom.nodes, listeners: dom.jsEventListeners, elements };
    };

    const started = Date.now();
    const samples = [await sample(0)];
    let polls = 1;
    for (let hour = 1; hour <= HOURS; hour += 1) {
      for (let i = 0; i < POLLS_PER_HOUR; i += 1) {
        await page.clock.runFor(PERIOD_MS);
        polls += 1;
        await mock.waitFor('/api/anomalies', polls);
      }
      samples.push(await sample(hour));
    }
    const seconds = (Date.now() - started) / 1000;

    const first = samples[1];
    const last = samples[samples.length - 1];
    const growth = (last.heapUsed - first.heapUsed) / first.heapUsed;
    const table = samples
      .map((s) => `| ${s.hour} | ${(s.heapUsed / 1024).toFixed(0)} | ${s.nodes} | ${s.elements} | ${s.listeners} |`)
      .join('\n');
    const script = scriptModuleBytes();
    console.log(
      [
        `machine: ${describeMachine(browser)}`,
        `${polls} polls of /api/anomalies in ${seconds.toFixed(0)} s of real time`,
        '| hour | JS heap used (KiB) | DOM nodes | elements | listeners |',
        '|---|---|---|---|---|',
        table,
        `heap growth, hour 1 → hour ${last.hour}: ${(growth * 100).toFixed(2)}%; DOM nodes ${first.nodes} → ${last.nodes}`,
        `script module ${script.file}: ${script.bytes} bytes plain`,
      ].join('\n'),
    );
    expect(samples).toHaveLength(HOURS + 1);
    await context.close();
  });
});
