import { describe, expect, it } from 'vitest';
import type { Locator } from 'playwright-core';
import { appSuite } from './support/appSuite';
import { expectSameColours, shadowLayers } from './support/colours';

const STORED = { email: 'ops@example.com', phoneNumber: '', telegramBotToken: '', telegramChatId: '', maxFailedLogins: 5 };

const style = (target: Locator, ...names: string[]) =>
  target.evaluate(
    (el, props) => Object.fromEntries(props.map((p) => [p, getComputedStyle(el).getPropertyValue(p)])),
    names,
  );

describe('theme as drawn', () => {
  const { mock, open } = appSuite();

  async function onboarding() {
    const opened = await open('/onboarding');
    await opened.page.getByRole('heading', { name: 'Welcome to Quellwatch' }).waitFor();
    return opened;
  }

  async function configuration(viewport = { width: 1024, height: 768 }) {
    mock.on('GET', '/api/configuration', { body: STORED });
    const opened = await open('/config', { viewport });
    await opened.page.getByRole('heading', { name: 'Configuration' }).waitFor();
    return opened;
  }

  it('starts every page from the base rules', async () => {
    const { page } = await onboarding();
    const html = await style(page.locator('html'), 'font-family', 'line-height', 'tab-size', 'font-size');
    expect(html).toEqual({
      'font-family': 'ui-sans-serif, system-ui, sans-serif, "Apple Color Emoji", "Segoe UI Emoji", "Segoe UI Symbol", "Noto Color Emoji"',
      'line-height': '24px',
      'tab-size': '4',
      'font-size': '16px',
    });
    const body = await style(page.locator('body'), 'margin', 'background-color', 'color', 'border-top-color');
    expect(body).toEqual({ margin: '0px', 'background-color': 'rgba(0, 0, 0, 0)', color: 'rgb(0, 0, 0)', 'border-top-color': 'rgb(229, 231, 235)' });
    const email = page.getByLabel('Email (Required)');
    expect(await email.evaluate((el) => getComputedStyle(el, '::placeholder').color)).toBe('rgb(156, 163, 175)');
  });

  it('draws the onboarding card and its button with the named tokens', async () => {
    const { page } = await onboarding();
    const card = page.locator('#root > div > div');
    const look = await style(card, 'background-color', 'border-radius', 'padding', 'max-width');
    await expectSameColours(page, [look['background-color']], ['#fffffff2']);
    expect(look).toMatchObject({ 'border-radius': '16px', padding: '24px', 'max-width': '448px' });
    expect(await shadowLayers(card)).toEqual([
      { colour: expect.any(String), geometry: '0px 20px 25px -5px' },
      { colour: expect.any(String), geometry: '0px 8px 10px -6px' },
    ]);
    const tint = (await shadowLayers(card)).map((l) => l.colour);
    await expectSameColours(page, tint, ['rgb(191 219 254 / 0.4)', 'rgb(191 219 254 / 0.4)']);
    expect(await style(page.locator('#root > div'), 'background-image')).toEqual({
      'background-image': 'linear-gradient(rgb(59, 130, 246) 0%, rgb(37, 99, 235) 60%, rgb(30, 64, 175) 100%)',
    });

    const button = page.locator('button[type=submit]');
    expect(await style(button, 'background-color', 'color', 'cursor', 'border-radius', 'transition-property', 'transition-duration', 'transition-timing-function')).toEqual({
      'background-color': 'rgb(37, 99, 235)',
      color: 'rgb(255, 255, 255)',
      cursor: 'pointer',
      'border-radius': '8px',
      'transition-property':
        'color, background-color, border-color, text-decoration-color, fill, stroke, opacity, box-shadow, transform, filter, -webkit-backdrop-filter, backdrop-filter',
      'transition-duration': '0.15s',
      'transition-timing-function': 'cubic-bezier(0.4, 0, 0.2, 1)',
    });
    await button.hover();
    await expect.poll(async () => (await style(button, 'background-color'))['background-color']).toBe('rgb(29, 78, 216)');
  });

  it('rings a focused field in blue-400 on top of the platform outline; the Telegram fields keep the plain focus', async () => {
    const { page } = await onboarding();
    const email = page.getByLabel('Email (Required)');
    await email.focus();
    await expect.poll(async () => (await style(email, 'border-top-color'))['border-top-color']).toBe('rgb(96, 165, 250)');
    expect(await shadowLayers(email)).toEqual([{ colour: 'rgb(96, 165, 250)', geometry: '0px 0px 0px 2px' }]);
    expect((await style(email, 'outline-style'))['outline-style']).not.toBe('none');

    const chatId = page.getByLabel('Telegram Chat ID');
    await chatId.focus();
    await page.waitForTimeout(200);
    expect(await shadowLayers(chatId)).toEqual([]);
    expect(await style(chatId, 'border-top-color')).toEqual({ 'border-top-color': 'rgb(209, 213, 219)' });
  });

  it("keeps the web view's own field background; the filter bar and the Telegram box don't show through", async () => {
    const { page, context } = await onboarding();
    const bare = await context.newPage();
    await bare.setContent('<input><select></select>');
    const [ownInput, ownSelect] = await bare.locator('input, select').evaluateAll((els) => els.map((e) => getComputedStyle(e).backgroundColor));
    expect(ownInput).not.toBe('rgba(0, 0, 0, 0)');

    const background = (target: Locator) => target.evaluate((el) => getComputedStyle(el).backgroundColor);
    for (const name of ['Email (Required)', 'Phone number (optional)', 'Telegram Bot Token', 'Telegram Chat ID']) {
      expect([name, await background(page.getByLabel(name, { exact: true }))]).toEqual([name, ownInput]);
    }

    mock.on('GET', '/api/events', { body: { items: [], totalCount: 0 } });
    const events = (await open('/events')).page;
    await events.getByRole('heading', { name: 'Live Event Stream' }).waitFor();
    const fields = events.locator('input, select');
    expect(await fields.evaluateAll((els) => els.map((e) => e.tagName))).toEqual(['INPUT', 'INPUT', 'INPUT', 'SELECT']);
    expect(await fields.evaluateAll((els) => els.map((e) => getComputedStyle(e).backgroundColor))).toEqual([ownInput, ownInput, ownInput, ownSelect]);
  });

  it('draws a disabled button at half opacity with the default pointer', async () => {
    mock.on('POST', '/api/configuration', { hang: true });
    const { page } = await onboarding();
    await page.getByLabel('Email (Required)').fill('ops@example.com');
    const button = page.locator('button[type=submit]');
    await button.click();
    await expect.poll(() => button.isDisabled()).toBe(true);
    await expect.poll(async () => style(button, 'opacity', 'cursor')).toEqual({ opacity: '0.5', cursor: 'default' });
  });

  it('draws the configuration page: header, link, form, read-only field and footer', async () => {
    const { page } = await configuration();
    expect(await style(page.locator('header'), 'background-image', 'color')).toEqual({
      'background-image': 'linear-gradient(90deg, rgb(37, 99, 235), rgb(29, 78, 216))',
      color: 'rgb(255, 255, 255)',
    });
    expect(await style(page.locator('h1'), 'filter', 'letter-spacing', 'font-size')).toEqual({
      filter: 'drop-shadow(rgba(0, 0, 0, 0.1) 0px 1px 2px) drop-shadow(rgba(0, 0, 0, 0.06) 0px 1px 1px)',
      'letter-spacing': '0.6px',
      'font-size': '24px',
    });

    const link = page.getByRole('link', { name: '← Back to Dashboard' });
    const linkLook = await style(link, 'text-decoration-line', 'color');
    expect(linkLook['text-decoration-line']).toBe('none');
    await expectSameColours(page, [linkLook.color], ['#ffffffe6']);
    await link.hover();
    await expect.poll(async () => style(link, 'text-decoration-line', 'color')).toEqual({ 'text-decoration-line': 'none', color: 'rgb(255, 255, 255)' });

    const form = page.locator('form');
    await expectSameColours(page, [(await style(form, 'background-color'))['background-color']], ['#fffffff2']);
    const tint = (await shadowLayers(form)).map((l) => `${l.geometry}`);
    expect(tint).toEqual(['0px 10px 15px -3px', '0px 4px 6px -4px']);
    await expectSameColours(page, (await shadowLayers(form)).map((l) => l.colour), ['rgb(191 219 254 / 0.3)', 'rgb(191 219 254 / 0.3)']);

    const threshold = page.getByLabel('Max Failed Logins');
    expect(await style(threshold, 'background-color', 'color', 'border-top-color', 'cursor')).toEqual({
      'background-color': 'rgb(243, 244, 246)',
      color: 'rgb(107, 114, 128)',
      'border-top-color': 'rgb(229, 231, 235)',
      cursor: 'not-allowed',
    });

    const footer = page.locator('footer');
    expect(await style(footer, 'color', 'font-size', 'padding', 'text-align')).toEqual({
      color: 'rgb(229, 231, 235)',
      'font-size': '12px',
      padding: '16px',
      'text-align': 'center',
    });
    expect(await style(footer.locator('span'), 'color', 'font-weight')).toEqual({ color: 'rgb(255, 255, 255)', 'font-weight': '600' });
  });

  it.each([
    [767, 'one column'],
    [768, 'two columns'],
  ])('at %ipx the contact fields stand in %s', async (width, layout) => {
    const { page } = await configuration({ width, height: 900 });
    const top = (caption: string) => page.getByLabel(caption, { exact: true }).evaluate((el) => el.getBoundingClientRect().top);
    const [email, phone] = [await top('Email'), await top('Phone (E.164)')];
    if (layout === 'one column') expect(phone).toBeGreaterThan(email);
    else expect(phone).toBe(email);
  });
});
