// What the service watches, beside the live state: each source and folder with its state, a warning when one is not
// read or none is watched, and nothing at all from a service that does not say.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { pausedSuite, settle } from './support/pausedPage';
import { eventRecords, page as answer } from './support/records';
import type { Answer } from './support/mockService';

const files = (roots: Array<[string, string]>, state = 'watching') => ({
  name: 'files',
  state,
  method: 'fanotify',
  roots: roots.map(([path, s]) => ({ path, state: s, method: 'fanotify' })),
  problems: [],
  rescans: 3,
});

describe('watched sources', () => {
  const { mock, open } = pausedSuite();
  const watching = (p: Page) => p.getByText(/^Watching: /);
  const warning = (p: Page) => p.locator('p[role=alert]');
  const status = (first: Answer) => {
    const state = { answer: first };
    mock.on('GET', '/api/status', () => state.answer);
    return state;
  };

  it('lists each source and folder with its state, warns of those not read, and follows the service every 15 s', async () => {
    const service = status({
      body: { sources: [files([['/etc', 'watching'], ['/srv/www', 'missing']]), { name: 'journal', state: 'no access', reason: 'Permission denied' }] },
    });
    mock.on('GET', '/api/events', answer(eventRecords(1), 1));
    const { page } = await open('/events');
    await warning(page).waitFor();
    expect(await watching(page).innerText()).toBe('Watching: files (watching): /etc (watching), /srv/www (missing) · journal (no access)');
    expect(await warning(page).innerText()).toBe(
      '⚠ Not watched: /srv/www (missing); journal (no access: Permission denied). Events from there cannot arrive.',
    );
    // The described live state stays as it is.
    expect(await page.getByRole('status').innerText()).toBe('Live');
    service.answer = { body: { sources: [files([['/etc', 'watching']]), { name: 'journal', state: 'reading', lag: 'whatever' }, { name: 'remote', state: 'catching up' }] } };
    await page.clock.runFor(14_000);
    expect(mock.calls('/api/status')).toHaveLength(1);
    await page.clock.runFor(1000);
    await expect.poll(() => warning(page).count()).toBe(0);
    // A state it does not know is shown as it is, and is no warning.
    expect(await watching(page).innerText()).toBe('Watching: files (watching): /etc (watching) · journal (reading) · remote (catching up)');
    // No screen that shows it: no more requests.
    await page.evaluate(() => (location.hash = '#/nowhere'));
    await settle();
    const asked = mock.calls('/api/status').length;
    await page.clock.runFor(45_000);
    expect(mock.calls('/api/status')).toHaveLength(asked);
  });

  it.each([
    ['no source at all', { sources: [] }, '⚠ The service watches no sources: no events can arrive, so a quiet table says nothing.'],
    ['a file watcher that failed, with its last problem', { sources: [{ ...files([]), state: 'failed', problems: ['2024-06-01T11:00:00Z fanotify: permission denied'] }] }, '⚠ Not watched: files (failed: 2024-06-01T11:00:00Z fanotify: permission denied). Events from there cannot arrive.'],
  ])('warns beside a quiet table: %s', async (_name, body, text) => {
    status({ body });
    mock.on('GET', '/api/anomalies', answer([], 0));
    mock.on('GET', '/api/configuration', { hang: true });
    const { page } = await open('/dashboard');
    await warning(page).waitFor();
    expect(await warning(page).innerText()).toBe(text);
    await page.getByText('No anomalies yet').waitFor();
  });

  it.each<[string, Answer | null]>([
    ['without the route', null],
    ['answering with no JSON', { body: '<html>not here</html>', contentType: 'text/html' }],
    ['answering without sources', { body: { version: '1' } }],
    ['answering an error', { status: 500, body: { sources: [] } }],
    ['unreachable there', { drop: true }],
  ])('says nothing of a service %s', async (_name, answered) => {
    if (answered) status(answered);
    mock.on('GET', '/api/events', answer(eventRecords(2), 2));
    const { page } = await open('/events');
    await page.locator('tbody tr').nth(1).waitFor();
    await mock.waitFor('/api/status');
    await settle();
    expect(await watching(page).count()).toBe(0);
    expect(await warning(page).count()).toBe(0);
    expect(await page.getByRole('status').innerText()).toBe('Live');
    expect(await page.locator('[role=alert]').count()).toBe(0);
  });
});
