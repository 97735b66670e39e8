import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { Answer } from './support/mockService';
import { appSuite, hashOf, platformMessage } from './support/appSuite';

const STORED = {
  email: 'ops@example.com',
  phoneNumber: '+15551234567',
  telegramBotToken: '123456:ABC-DEF',
  telegramChatId: '42',
  maxFailedLogins: 5,
  maxFileDeletes: 10,
  maxFileCreates: 20,
  maxFileModifies: 30,
};

function screen(page: Page) {
  const field = (caption: string) => page.getByLabel(caption, { exact: true });
  return {
    email: field('Email'),
    phone: field('Phone (E.164)'),
    token: field('Telegram Bot Token'),
    chatId: field('Telegram Chat ID'),
    thresholds: page.locator('input[type=number]'),
    save: page.locator('button[type=submit]'),
    // The connection banner is an alert of its own, outside the form.
    error: page.locator('form [role=alert]'),
    success: page.getByRole('status'),
  };
}

describe('configuration screen', () => {
  const { mock, open } = appSuite();

  async function openLoaded(stored: unknown = STORED) {
    mock.on('GET', '/api/configuration', { body: stored });
    const opened = await open('/config');
    await opened.page.getByRole('heading', { name: 'Configuration' }).waitFor();
    return { ...opened, screen: screen(opened.page) };
  }

  describe('loading', () => {
    it('shows only the loading text while the record is on its way', async () => {
      mock.on('GET', '/api/configuration', { body: STORED, delayMs: 800 });
      const { page } = await open('/config');
      await expect.poll(() => page.locator('#root').innerHTML()).toBe('<div class="p-4">Loading…</div>');
      await page.getByRole('heading', { name: 'Configuration' }).waitFor();
    });

    it.each<[string, Answer, (page: Page) => Promise<string>]>([
      ['an error status', { status: 500, body: STORED }, async () => 'GET /api/configuration -> 500'],
      ['a not-found status', { status: 404 }, async () => 'GET /api/configuration -> 404'],
      ['a body that is not JSON', { body: 'maintenance' }, (p) => platformMessage(p, 'json', 'maintenance')],
      ['a JSON null body', { body: null }, (p) => platformMessage(p, 'null-member', 'Email')],
      ['a dropped connection', { drop: true }, async () => 'Failed to fetch'],
    ])('shows %s as red text alone', async (_name, answer, expected) => {
      mock.on('GET', '/api/configuration', answer);
      const { page } = await open('/config');
      const text = page.locator('#root > div.text-red-600');
      await text.waitFor();
      expect(await text.innerText()).toBe(await expected(page));
      expect(await page.locator('header, footer, form').count()).toBe(0);
      expect(await text.evaluate((el) => getComputedStyle(el).color)).toBe('rgb(220, 38, 38)');
    });

    it('reads the contacts under either name, the capitalised one first, and the thresholds under their own only', async () => {
      const { screen } = await openLoaded({
        Email: '',
        email: 'lower@example.com',
        PhoneNumber: null,
        phoneNumber: '+15551234567',
        TelegramBotToken: 'capital-token',
        telegramBotToken: 'lower-token',
        MaxFailedLogins: 3,
        maxFileDeletes: 9,
      });
      expect(await screen.email.inputValue()).toBe('');
      expect(await screen.phone.inputValue()).toBe('+15551234567');
      expect(await screen.token.inputValue()).toBe('capital-token');
      expect(await screen.chatId.inputValue()).toBe('');
      expect(await screen.thresholds.evaluateAll((els) => els.map((el) => (el as HTMLInputElement).value))).toEqual(['', '9', '', '']);
    });
  });

  it('lays out the header, the three sections and the footer', async () => {
    const { page, screen } = await openLoaded();
    expect(await page.getByRole('heading', { level: 2 }).allInnerTexts()).toEqual([
      'Alert Thresholds (System-Controlled)',
      'Alert Contacts',
      'Telegram Alerts (Optional)',
    ]);
    const captions = await page.locator('label > span').allInnerTexts();
    expect(captions).toEqual([
      'Max Failed Logins',
      'Max File Deletes',
      'Max File Creates',
      'Max File Modifies',
      'Email',
      'Phone (E.164)',
      'Telegram Bot Token',
      'Telegram Chat ID',
    ]);
    expect(await screen.thresholds.evaluateAll((els) => els.map((el) => (el as HTMLInputElement).value))).toEqual(['5', '10', '20', '30']);
    expect(await screen.thresholds.evaluateAll((els) => els.every((el) => (el as HTMLInputElement).disabled))).toBe(true);
    expect(await screen.phone.getAttribute('type')).toBe('tel');
    expect(await screen.token.getAttribute('placeholder')).toBe('123456:ABC-DEF...');
    expect(await screen.chatId.getAttribute('placeholder')).toBe('123456789');
    const text = await page.locator('#root').textContent();
    expect(text).toContain('These values are managed automatically by Quellwatch.');
    expect(text).toContain('You must open the bot in Telegram and press Start before alerts can be delivered.');
    expect(await page.locator('strong').innerText()).toBe('Start');
    expect(await page.locator('footer').innerText()).toBe(`© ${new Date().getFullYear()} Quellwatch. All rights reserved.`);
    expect(await screen.save.innerText()).toBe('Save');
  });

  it('goes back to the dashboard through its header link', async () => {
    const { page } = await openLoaded();
    await page.getByRole('link', { name: '← Back to Dashboard' }).click();
    await expect.poll(() => hashOf(page)).toBe('#/dashboard');
  });

  describe('checks', () => {
    it.each([
      ['an e-mail whose domain has no full stop', { email: 'ops@localhost' }, 'Invalid email format'],
      ['a bad e-mail before a bad phone', { email: 'ops@localhost', phone: '555' }, 'Invalid email format'],
      ['a plus and 7 digits', { phone: '+1234567' }, 'Phone must be E.164 (+15551234567)'],
      ['16 digits', { phone: '+1234567890123456' }, 'Phone must be E.164 (+15551234567)'],
      ['digits without the plus', { phone: '15551234567' }, 'Phone must be E.164 (+15551234567)'],
      ['a phone with dashes', { phone: '+1-555-123-4567' }, 'Phone must be E.164 (+15551234567)'],
      ['a bot token without a chat id', { chatId: '' }, 'Telegram Bot Token and Chat ID must both be provided.'],
      ['a single blank chat id without a token', { token: '', chatId: ' ' }, 'Telegram Bot Token and Chat ID must both be provided.'],
    ])('refuses %s without a request', async (_name, change, message) => {
      const { page, screen } = await openLoaded();
      for (const [field, value] of Object.entries(change)) await screen[field as 'email'].fill(value);
      await screen.save.click();
      await expect.poll(() => screen.error.count()).toBe(1);
      expect(await screen.error.innerText()).toBe(message);
      // Typing leaves the message; only the next submission clears it.
      await screen.chatId.fill('43');
      expect(await screen.error.innerText()).toBe(message);
      await page.waitForTimeout(100);
      expect(mock.calls('/api/configuration', 'PUT')).toEqual([]);
    });

    it('leaves an address the field itself rejects to the web view', async () => {
      const { page, screen } = await openLoaded();
      await screen.email.fill('not an address');
      await screen.save.click();
      await page.waitForTimeout(100);
      expect(await screen.error.count()).toBe(0);
      expect(mock.calls('/api/configuration', 'PUT')).toEqual([]);
    });
  });

  describe('saving', () => {
    it.each([
      ['the edited contacts, untrimmed, without thresholds', { phone: '+123456789012345', token: ' tok ', chatId: ' 7 ' }, '{"email":"ops@example.com","phoneNumber":"+123456789012345","telegramBotToken":" tok ","telegramChatId":" 7 "}'],
      ['all four contacts empty', { email: '', phone: '', token: '', chatId: '' }, '{"email":"","phoneNumber":"","telegramBotToken":"","telegramChatId":""}'],
      ['a phone with 8 digits', { phone: '+12345678' }, '{"email":"ops@example.com","phoneNumber":"+12345678","telegramBotToken":"123456:ABC-DEF","telegramChatId":"42"}'],
    ])('sends %s', async (_name, change, body) => {
      mock.on('PUT', '/api/configuration', (req) => ({ body: JSON.parse(req.body) }));
      const { screen } = await openLoaded();
      for (const [field, value] of Object.entries(change)) await screen[field as 'email'].fill(value);
      await screen.save.click();
      await expect.poll(() => screen.success.count()).toBe(1);
      const [put] = mock.calls('/api/configuration', 'PUT');
      expect(put.body).toBe(body);
      expect(put.headers['content-type']).toBe('application/json');
    });

    it('shows the record the service answers, under its lower-camel names only', async () => {
      mock.on('PUT', '/api/configuration', {
        body: { email: 'stored@example.com', Email: 'ignored@example.com', phoneNumber: '+19998887777', telegramBotToken: 'stored-token' },
      });
      const { screen } = await openLoaded();
      await screen.save.click();
      await expect.poll(() => screen.success.innerText()).toBe('Configuration saved successfully');
      expect(await screen.error.count()).toBe(0);
      expect(await screen.email.inputValue()).toBe('stored@example.com');
      expect(await screen.phone.inputValue()).toBe('+19998887777');
      expect(await screen.token.inputValue()).toBe('stored-token');
      expect(await screen.chatId.inputValue()).toBe('');
      // The answer held no thresholds, so none are shown any more.
      expect(await screen.thresholds.evaluateAll((els) => els.map((el) => (el as HTMLInputElement).value))).toEqual(['', '', '', '']);
    });

    it.each<[string, Answer, (page: Page) => Promise<string>]>([
      ['a refusal body shown whole', { status: 422, body: '  Phone rejected: <b>carrier</b> unknown\n' }, async () => '  Phone rejected: <b>carrier</b> unknown\n'],
      ['an ok answer that is not JSON', { status: 200, body: '' }, (p) => platformMessage(p, 'json', '')],
      ['a dropped connection', { drop: true }, async () => 'Failed to fetch'],
    ])('shows %s in the error box and keeps the edits', async (_name, answer, expected) => {
      mock.on('PUT', '/api/configuration', answer);
      const { page, screen } = await openLoaded();
      await screen.phone.fill('+15550000000');
      await screen.save.click();
      await expect.poll(() => screen.error.count()).toBe(1);
      expect(await screen.error.textContent()).toBe(await expected(page));
      expect(await screen.success.count()).toBe(0);
      expect(await screen.phone.inputValue()).toBe('+15550000000');
    });

    it('shows no box at all for a refusal with an empty body', async () => {
      mock.on('PUT', '/api/configuration', { status: 500, body: '' });
      const { page, screen } = await openLoaded();
      await screen.save.click();
      await mock.waitFor('/api/configuration', 1, 5000, 'PUT');
      await expect.poll(() => screen.save.innerText()).toBe('Save');
      await page.waitForTimeout(100);
      expect(await screen.error.count()).toBe(0);
      expect(await screen.success.count()).toBe(0);
    });

    it('turns to "No configuration found." when the save answers JSON null', async () => {
      mock.on('PUT', '/api/configuration', { body: null });
      const { page, screen } = await openLoaded();
      await screen.save.click();
      await expect.poll(() => page.locator('#root > div.text-red-600').innerText()).toBe('No configuration found.');
    });

    it('clears the last message at the next submission', async () => {
      mock.on('PUT', '/api/configuration', { body: STORED });
      const { screen } = await openLoaded();
      await screen.phone.fill('555');
      await screen.save.click();
      await expect.poll(() => screen.error.count()).toBe(1);
      await screen.phone.fill('+15551234567');
      await screen.save.click();
      await expect.poll(() => screen.success.count()).toBe(1);
      expect(await screen.error.count()).toBe(0);
    });

    it('sends one request while saving, whether by button or by Enter', async () => {
      mock.on('PUT', '/api/configuration', { body: STORED, delayMs: 1200 });
      const { screen } = await openLoaded();
      await screen.chatId.press('Enter');
      await mock.waitFor('/api/configuration', 1, 5000, 'PUT');
      await expect.poll(() => screen.save.innerText()).toBe('Saving…');
      expect(await screen.save.isDisabled()).toBe(true);
      await screen.email.press('Enter');
      await screen.save.click({ force: true });
      await expect.poll(() => screen.success.count(), { timeout: 5000 }).toBe(1);
      expect(mock.calls('/api/configuration', 'PUT')).toHaveLength(1);
      expect(await screen.save.innerText()).toBe('Save');
    });

    it('masks the bot token until asked', async () => {
      const { page, screen } = await openLoaded();
      expect(await screen.token.getAttribute('type')).toBe('password');
      expect(await screen.token.getAttribute('autocomplete')).toBe('off');
      await page.getByRole('button', { name: 'Show token' }).click();
      expect(await screen.token.getAttribute('type')).toBe('text');
      expect(await screen.token.inputValue()).toBe('123456:ABC-DEF');
      await page.getByRole('button', { name: 'Hide token' }).click();
      expect(await screen.token.getAttribute('type')).toBe('password');
    });
  });
});
