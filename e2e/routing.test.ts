import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { appSuite, hashOf, historyLength } from './support/appSuite';

describe('routes', () => {
  const { mock, open } = appSuite();
  const heading = (page: Page) => page.locator('h1').first().innerText();

  it.each([
    ['/Dashboard', /Dashboard/],
    ['/dashboard/', /Dashboard/],
    ['dashboard', /Dashboard/],
    ['/ONBOARDING//', /Welcome to Quellwatch/],
    ['/%6Fnboarding', /Welcome to Quellwatch/],
    ['/onboarding?from=start#card', /Welcome to Quellwatch/],
  ])('%s shows its screen', async (fragment, title) => {
    const { page } = await open(fragment);
    await expect.poll(() => heading(page)).toMatch(title);
  });

  it.each([['/dashboard/x'], ['/settings'], ['./dashboard'], ['/on%2Fboarding']])('%s leaves the page blank', async (fragment) => {
    const { page } = await open(fragment);
    await page.waitForTimeout(200);
    expect(await page.locator('#root').innerHTML()).toBe('');
    expect(mock.calls()).toEqual([]);
  });

  it('mounts a screen afresh on every history move, also between two entries of the same route', async () => {
    const { page } = await open('/onboarding');
    const email = page.getByLabel('Email (Required)');
    await email.fill('first@example.com');
    // A second entry of the same route, as the address bar would make it.
    await page.evaluate(() => {
      location.hash = '/onboarding?again';
    });
    await expect.poll(() => hashOf(page)).toBe('#/onboarding?again');
    await expect.poll(() => email.inputValue()).toBe('');
    await email.fill('second@example.com');

    await page.goBack();
    await expect.poll(() => hashOf(page)).toBe('#/onboarding');
    await expect.poll(() => email.inputValue()).toBe('');

    await email.fill('third@example.com');
    await page.goForward();
    await expect.poll(() => hashOf(page)).toBe('#/onboarding?again');
    await expect.poll(() => email.inputValue()).toBe('');
  });

  it('follows an in-app link with a new entry; a modified click stays with the web view', async () => {
    mock.on('GET', '/api/configuration', { body: { email: 'ops@example.com' } });
    const { page, context } = await open('/config');
    const back = page.getByRole('link', { name: '← Back to Dashboard' });
    await back.waitFor();
    expect(await back.getAttribute('href')).toBe('#/dashboard');

    const before = await historyLength(page);
    const popup = context.waitForEvent('page');
    await back.click({ modifiers: ['Shift'] });
    await (await popup).close();
    expect(await hashOf(page)).toBe('#/config');

    await back.click();
    await expect.poll(() => hashOf(page)).toBe('#/dashboard');
    expect(await historyLength(page)).toBe(before + 1);
    await page.goBack();
    await expect.poll(() => heading(page)).toBe('Configuration');
    expect(mock.calls('/api/configuration', 'GET')).toHaveLength(2);
  });
});
