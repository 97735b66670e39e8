import { describe, expect, it } from 'vitest';
import type { Answer } from './support/mockService';
import { appSuite, hashOf, historyLength } from './support/appSuite';
import { expectSameColours } from './support/colours';

describe('start-up redirect', () => {
  const { mock, open } = appSuite();
  const both = { Email: 'ops@example.com', PhoneNumber: '+15551234567' };

  it.each<[string, string, Answer]>([
    ['2xx with both contacts', '#/dashboard', { status: 200, body: both }],
    ['another 2xx status', '#/dashboard', { status: 203, body: both }],
    ['both a single blank', '#/dashboard', { body: { Email: ' ', PhoneNumber: ' ' } }],
    ['phone empty', '#/onboarding', { body: { Email: 'ops@example.com', PhoneNumber: '' } }],
    ['phone null', '#/onboarding', { body: { Email: 'ops@example.com', PhoneNumber: null } }],
    ['e-mail missing', '#/onboarding', { body: { PhoneNumber: '+15551234567' } }],
    ['lower-camel names only', '#/onboarding', { body: { email: 'ops@example.com', phoneNumber: '+15551234567' } }],
    ['JSON null', '#/onboarding', { body: null }],
    ['404 with a good body', '#/onboarding', { status: 404, body: both }],
    ['a body that is not JSON', '#/onboarding', { body: '<html>busy</html>', contentType: 'text/html' }],
    ['a dropped connection', '#/onboarding', { drop: true }],
  ])('%s → %s', async (_name, expected, answer) => {
    mock.on('GET', '/api/configuration', answer);
    const { page } = await open();
    await expect.poll(() => hashOf(page)).toBe(expected);
    const title = expected === '#/dashboard' ? /Dashboard/ : /Welcome to Quellwatch/;
    await expect.poll(() => page.locator('h1').first().innerText()).toMatch(title);
    expect(mock.calls('/api/configuration', 'GET')).toHaveLength(1);
  });

  it('shows the start-up text while waiting, then adds exactly one history entry', async () => {
    mock.on('GET', '/api/configuration', { body: both, delayMs: 1500 });
    const { page } = await open();
    const text = page.locator('#root > div');
    await expect.poll(() => text.innerText()).toBe('Loading Quellwatch…');
    const before = await historyLength(page);
    const look = await text.evaluate((el) => {
      const s = getComputedStyle(el);
      return {
        display: s.display,
        alignItems: s.alignItems,
        justifyContent: s.justifyContent,
        minHeight: s.minHeight,
        background: s.backgroundColor,
        fontSize: s.fontSize,
        color: s.color,
        viewport: `${window.innerHeight}px`,
      };
    });
    expect(look).toMatchObject({ display: 'flex', alignItems: 'center', justifyContent: 'center', minHeight: look.viewport });
    expect(look.background).toBe('rgba(0, 0, 0, 0)');
    expect(look.fontSize).toBe('16px');
    await expectSameColours(page, [look.color], ['#6b7280']);

    await expect.poll(() => hashOf(page), { timeout: 5000 }).toBe('#/dashboard');
    expect(await historyLength(page)).toBe(before + 1);
    // Nothing else moves on afterwards.
    await page.waitForTimeout(300);
    expect(await historyLength(page)).toBe(before + 1);
    expect(await hashOf(page)).toBe('#/dashboard');
  });

  it('runs again on a move back to the start entry', async () => {
    mock.on('GET', '/api/configuration', { body: { Email: 'ops@example.com' } });
    const { page } = await open();
    await expect.poll(() => hashOf(page)).toBe('#/onboarding');
    await page.goBack();
    await expect.poll(() => hashOf(page)).toBe('#/onboarding');
    expect(mock.calls('/api/configuration', 'GET')).toHaveLength(2);
  });

  it('keeps the start-up text while the service never answers', async () => {
    mock.on('GET', '/api/configuration', { hang: true });
    const { page } = await open();
    await mock.waitFor('/api/configuration');
    await page.waitForTimeout(300);
    expect(await page.locator('#root').innerText()).toBe('Loading Quellwatch…');
    expect(await hashOf(page)).toBe('');
  });
});
