// Contacts the service cannot deliver to are flagged where they are typed, and a test alert says how each channel
// did; a service that says nothing of its channels, or has no test route, leaves the screens as they were.
import fs from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { appSuite } from './support/appSuite';

const SHOTS = '../build/screenshots';
const STORED = { email: 'ops@example.com', phoneNumber: '+15551234567', telegramBotToken: '123456:ABC-DEF', telegramChatId: '42' };
const NO_MAIL = {
  sources: [],
  capabilities: [
    { channel: 'email', usable: false, reason: 'no mail server set up' },
    { channel: 'sms', usable: true },
    { channel: 'telegram', usable: true },
  ],
};
const MAIL_WARNING = 'This service has no mail server set up: e-mail alerts will not be sent';

describe('contact capabilities and the test alert', () => {
  const { mock, open } = appSuite();
  const notes = (page: Page) => page.getByRole('note').allInnerTexts();

  async function openConfiguration(status: unknown) {
    mock.on('GET', '/api/configuration', { body: STORED });
    if (status) mock.on('GET', '/api/status', { body: status });
    const opened = await open('/config');
    await opened.page.getByRole('heading', { name: 'Configuration' }).waitFor();
    return opened.page;
  }

  it('warns beside the e-mail field when the service has no mail server, and checks the Telegram values as it does', async () => {
    const page = await openConfiguration(NO_MAIL);
    await expect.poll(() => notes(page)).toEqual([`⚠ ${MAIL_WARNING}`]);
    const email = page.getByLabel('Email', { exact: true });
    // Beside its field, and not part of the field's name.
    expect(await email.locator('xpath=../..').getByRole('note').innerText()).toContain(MAIL_WARNING);
    await page.getByLabel('Telegram Chat ID', { exact: true }).fill('my-chat');
    await expect.poll(() => notes(page)).toContain('⚠ This is neither a chat number nor an @channel name: Telegram alerts will not be sent');
    // A warning is not a refusal: the service stores what it is given.
    await page.getByLabel('Telegram Chat ID', { exact: true }).fill('@ops_alerts');
    await expect.poll(() => notes(page)).toEqual([`⚠ ${MAIL_WARNING}`]);
  });

  it('says nothing when the service has no status, or none of its channels', async () => {
    for (const status of [null, { sources: [] }]) {
      const page = await openConfiguration(status);
      await page.getByLabel('Email', { exact: true }).waitFor();
      await page.waitForTimeout(500);
      expect(await notes(page)).toEqual([]);
      await page.close();
    }
  });

  it('warns on the onboarding screen too', async () => {
    mock.on('GET', '/api/status', { body: { capabilities: [{ channel: 'sms', usable: false }, { channel: 'telegram', usable: false }] } });
    const { page } = await open('/onboarding');
    await expect.poll(() => notes(page)).toEqual([
      '⚠ This service has no SMS gateway set up: SMS alerts will not be sent',
      '⚠ This service cannot reach a Telegram Bot API: Telegram alerts will not be sent',
    ]);
  });

  it("sends a test alert and shows each channel's outcome, disabled while it runs", async () => {
    let release = () => {};
    mock.on('POST', '/api/alerts/test', async () => {
      await new Promise<void>((resolve) => (release = resolve));
      return { body: { results: [{ channel: 'email', outcome: 'failed', reason: 'no mail server set up' }, { channel: 'telegram', outcome: 'sent' }] } };
    });
    const page = await openConfiguration(NO_MAIL);
    await page.setViewportSize({ width: 800, height: 600 });
    await page.getByRole('button', { name: 'Send test alert' }).click();
    const sending = page.getByRole('button', { name: 'Sending test alert…' });
    await sending.waitFor();
    expect(await sending.isDisabled()).toBe(true);
    await expect.poll(() => mock.calls('/api/alerts/test').length).toBe(1);
    release();
    const outcome = page.locator('form [role=status]');
    await expect.poll(() => outcome.locator('li').allInnerTexts()).toEqual(['E-mail: not sent (no mail server set up)', 'Telegram: sent']);
    const call = mock.calls('/api/alerts/test')[0];
    expect([call.method, call.body]).toEqual(['POST', '{}']);
    await page.getByRole('button', { name: 'Send test alert' }).scrollIntoViewIfNeeded();
    await page.getByLabel('Email', { exact: true }).evaluate((e) => e.closest('section')!.scrollIntoView({ block: 'start' }));
    fs.mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: `${SHOTS}/configuration-capabilities.png` });
  });

  it.each([
    [{ status: 404, body: 'not scripted' }, 'This service cannot send test alerts'],
    [{ status: 409, body: { error: 'No alert contacts are stored: save them first' } }, 'Test alert not sent (HTTP 409): No alert contacts are stored: save them first'],
    [{ status: 429, body: { error: 'A test alert is being sent already' } }, 'Test alert not sent (HTTP 429): A test alert is being sent already'],
  ])('a refusal %j reads as words', async (answer, text) => {
    mock.on('POST', '/api/alerts/test', answer);
    const page = await openConfiguration(null);
    await page.getByRole('button', { name: 'Send test alert' }).click();
    await page.locator('form [role=status] li').getByText(text, { exact: true }).waitFor();
    expect(await page.getByRole('button', { name: 'Send test alert' }).isEnabled()).toBe(true);
  });
});
