import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { Answer } from './support/mockService';
import { appSuite, hashOf, historyLength, platformMessage } from './support/appSuite';

const NO_METHOD = 'Please provide at least one alert method: Email, SMS, or Telegram.';

interface Entries {
  email?: string;
  phone?: string;
  token?: string;
  chatId?: string;
}

function form(page: Page) {
  return {
    email: page.getByLabel('Email (Required)'),
    phone: page.getByLabel('Phone number (optional)'),
    token: page.getByLabel('Telegram Bot Token'),
    chatId: page.getByLabel('Telegram Chat ID'),
    save: page.locator('button[type=submit]'),
    // The connection banner is an alert of its own, outside the form.
    error: page.locator('form [role=alert]'),
    async fill(entries: Entries) {
      for (const [field, value] of Object.entries(entries) as [keyof Entries, string][]) await this[field].fill(value);
    },
  };
}

describe('onboarding screen', () => {
  const { mock, open } = appSuite();

  async function openForm() {
    const opened = await open('/onboarding');
    await opened.page.getByRole('heading', { name: 'Welcome to Quellwatch' }).waitFor();
    return { ...opened, form: form(opened.page) };
  }

  it('shows the card with its texts and fields', async () => {
    const { page, form } = await openForm();
    expect(await page.locator('#root').innerText()).toContain('Choose how you want to receive security alerts.');
    expect(await page.getByRole('heading', { level: 3 }).innerText()).toBe('Telegram Alerts (Recommended)');
    expect(await page.locator('#root').textContent()).toContain(
      'You must open the bot in Telegram and press Start before messages can be delivered.',
    );
    expect(await page.locator('b').innerText()).toBe('Start');
    expect(await page.locator('[aria-hidden=true] span').textContent()).toBe('\u{1F6E1}\u{FE0F}');
    expect(await form.email.getAttribute('type')).toBe('email');
    expect(await form.phone.getAttribute('placeholder')).toBe('+15551234567');
    expect(await form.token.getAttribute('placeholder')).toBe('Telegram Bot Token');
    expect(await form.chatId.getAttribute('placeholder')).toBe('Telegram Chat ID');
    expect(await form.save.innerText()).toBe('Save & Continue');
  });

  it.each<[string, Entries, string]>([
    [
      'everything, untrimmed, in the service order',
      { email: 'ops@example.com', phone: '  +15551234567 ', token: ' 123456:ABC ', chatId: ' 42' },
      '{"phoneNumber":"  +15551234567 ","email":"ops@example.com","telegramBotToken":" 123456:ABC ","telegramChatId":" 42"}',
    ],
    ['a phone number alone', { phone: '+15551234567' }, '{"phoneNumber":"+15551234567","email":"","telegramBotToken":"","telegramChatId":""}'],
    ['an e-mail and half a Telegram pair', { email: 'a@b.co', token: 't' }, '{"phoneNumber":"","email":"a@b.co","telegramBotToken":"t","telegramChatId":""}'],
    ['a Telegram pair alone', { token: 't', chatId: '7' }, '{"phoneNumber":"","email":"","telegramBotToken":"t","telegramChatId":"7"}'],
  ])('sends %s, then moves to the dashboard as a new entry', async (_name, entries, body) => {
    mock.on('POST', '/api/configuration', { status: 201, body: 'not read' });
    const { page, form } = await openForm();
    await form.fill(entries);
    const before = await historyLength(page);
    await form.save.click();
    await expect.poll(() => hashOf(page)).toBe('#/dashboard');
    const [post] = mock.calls('/api/configuration', 'POST');
    expect(post.body).toBe(body);
    expect(post.headers['content-type']).toBe('application/json');
    expect(await historyLength(page)).toBe(before + 1);
  });

  it.each<[string, Entries]>([
    ['nothing', {}],
    ['blanks only', { email: '', phone: '   ', token: ' ', chatId: '\t' }],
    ['a bot token without a chat id', { token: '123456:ABC' }],
    ['a chat id beside a blank token', { token: ' ', chatId: '42' }],
  ])('refuses %s without a request', async (_name, entries) => {
    const { page, form } = await openForm();
    await form.fill(entries);
    await form.save.click();
    await expect.poll(() => form.error.innerText()).toBe(NO_METHOD);
    // Typing does not clear the message; the next submission does.
    await form.phone.fill('+15551234567');
    expect(await form.error.innerText()).toBe(NO_METHOD);
    await page.waitForTimeout(100);
    expect(mock.calls('/api/configuration')).toEqual([]);
  });

  it.each<[string, Answer, (page: Page) => Promise<string>]>([
    ['the error member', { status: 409, body: { error: 'Contact already registered' } }, async () => 'Contact already registered'],
    ['a non-text error member', { status: 400, body: { error: 42 } }, async () => '42'],
    ['an empty error member', { status: 400, body: { error: '' } }, async () => 'Failed to save configuration'],
    ['no error member', { status: 500, body: { message: 'x' } }, async () => 'Failed to save configuration'],
    ['a body that is not JSON', { status: 502, body: 'Bad gateway' }, (p) => platformMessage(p, 'json', 'Bad gateway')],
    ['a JSON null body', { status: 400, body: null }, (p) => platformMessage(p, 'null-member', 'error')],
    ['a dropped connection', { drop: true }, async () => 'Failed to fetch'],
  ])('shows %s when the save fails, keeping the form', async (_name, answer, expected) => {
    mock.on('POST', '/api/configuration', answer);
    const { page, form } = await openForm();
    await form.fill({ email: 'ops@example.com' });
    await form.save.click();
    await expect.poll(() => form.error.count()).toBe(1);
    expect(await form.error.innerText()).toBe(await expected(page));
    expect(await hashOf(page)).toBe('#/onboarding');
    expect(await form.email.inputValue()).toBe('ops@example.com');
    expect(await form.save.isEnabled()).toBe(true);
    expect(await form.save.innerText()).toBe('Save & Continue');
  });

  it('sends one request while saving, whether by button or by Enter', async () => {
    mock.on('POST', '/api/configuration', { status: 400, body: { error: 'Later' }, delayMs: 1200 });
    const { form } = await openForm();
    await form.fill({ phone: '+15551234567' });
    await form.phone.press('Enter');
    await mock.waitFor('/api/configuration', 1, 5000, 'POST');
    await expect.poll(() => form.save.innerText()).toBe('Saving...');
    expect(await form.save.isDisabled()).toBe(true);
    await form.phone.press('Enter');
    await form.save.click({ force: true });
    await expect.poll(() => form.error.innerText(), { timeout: 5000 }).toBe('Later');
    expect(mock.calls('/api/configuration', 'POST')).toHaveLength(1);
    expect(await form.save.innerText()).toBe('Save & Continue');
  });

  it('leaves an address the field itself rejects to the web view', async () => {
    const { page, form } = await openForm();
    await form.fill({ email: 'not-an-address' });
    await form.save.click();
    expect(await form.email.evaluate((el) => (el as HTMLInputElement).validity.typeMismatch)).toBe(true);
    await page.waitForTimeout(100);
    expect(await form.error.count()).toBe(0);
    expect(mock.calls('/api/configuration')).toEqual([]);
  });

  it('masks the bot token until asked, without changing what is sent', async () => {
    mock.on('POST', '/api/configuration', { status: 200 });
    const { page, form } = await openForm();
    expect(await form.token.getAttribute('type')).toBe('password');
    expect(await form.token.getAttribute('autocomplete')).toBe('off');
    await form.fill({ token: '123456:SECRET', chatId: '42' });

    await page.getByRole('button', { name: 'Show token' }).click();
    expect(await form.token.getAttribute('type')).toBe('text');
    expect(await form.token.inputValue()).toBe('123456:SECRET');
    await page.getByRole('button', { name: 'Hide token' }).press('Enter');
    expect(await form.token.getAttribute('type')).toBe('password');
    expect(mock.calls('/api/configuration')).toEqual([]);

    await form.chatId.press('Enter');
    await expect.poll(() => hashOf(page)).toBe('#/dashboard');
    expect(JSON.parse(mock.calls('/api/configuration', 'POST')[0].body).telegramBotToken).toBe('123456:SECRET');
  });

  it('can be filled and sent from the keyboard alone', async () => {
    mock.on('POST', '/api/configuration', { status: 200 });
    const { page } = await openForm();
    // The cursor starts in the first field.
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('onboarding-email');
    await page.keyboard.type('ops@example.com');
    await page.keyboard.press('Tab');
    await page.keyboard.type('+15551234567');
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent);
    await page.keyboard.press('Tab');
    expect(await focused()).toBe('Telegram Bot Token');
    await page.keyboard.press('Tab');
    expect(await focused()).toBe('Show token');
    await page.keyboard.press('Tab');
    expect(await focused()).toBe('Telegram Chat ID');
    await page.keyboard.press('Tab');
    expect(await focused()).toBe('Save & Continue');
    await page.keyboard.press('Enter');
    await expect.poll(() => hashOf(page)).toBe('#/dashboard');
  });

  it('signs the card with the year of the local clock', async () => {
    const { page } = await open('/settings', { fakeClock: true });
    await page.clock.setSystemTime(new Date(2031, 0, 1, 0, 0, 5));
    await page.evaluate(() => {
      location.hash = '/onboarding';
    });
    const footer = page.locator('footer');
    await expect.poll(() => footer.innerText()).toBe('© 2031 Quellwatch. All rights reserved.');
  });
});
