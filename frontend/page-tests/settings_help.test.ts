// The settings page, the help page and the frame's about and
// customer-service dialogs in Chromium against a fake bridge.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { calls, callsOf as named, outputFile, pageSuite, type Answers } from './harness';

const suite = pageSuite({ mounts: true });

const SETTINGS_ANSWERS: Answers = {
  'plugin:autostart|is_enabled': false,
  'plugin:autostart|enable': null,
  'plugin:autostart|disable': null,
  get_app_settings: { close_to_tray: false, news_push_enabled: true },
  set_app_setting: null,
};

async function open(hash: string, answers: Answers = {}) {
  const page = await suite.open(hash, { ...SETTINGS_ANSWERS, ...answers });
  return page;
}

const toggle = (page: Page, key: string) => page.getByTestId(`switch-${key}`);
const checked = (page: Page, key: string) => toggle(page, key).getAttribute('aria-checked');

async function openSettings(answers: Answers = {}) {
  const page = await open('#/settings', answers);
  await page.getByTestId('settings-page').waitFor();
  return page;
}

async function loaded(page: Page) {
  await expect.poll(() => toggle(page, 'news_push').isEnabled()).toBe(true);
}

describe('settings page', () => {
  it('shows the values read and writes each switch through its own command', async () => {
    const page = await openSettings({ 'plugin:autostart|is_enabled': true });
    await loaded(page);
    expect(await page.getByTestId('settings-row').count()).toBe(4);
    expect([
      await checked(page, 'autostart'),
      await checked(page, 'close_to_tray'),
      await checked(page, 'news_push'),
    ]).toEqual(['true', 'false', 'true']);

    await toggle(page, 'autostart').click();
    await expect.poll(() => named(page, 'plugin:autostart|disable')).toHaveLength(1);
    await toggle(page, 'autostart').click();
    await expect.poll(() => named(page, 'plugin:autostart|enable')).toHaveLength(1);
    await toggle(page, 'close_to_tray').click();
    await toggle(page, 'news_push').click();
    await expect.poll(() => named(page, 'set_app_setting')).toEqual([
      { key: 'close_to_tray', value: true },
      { key: 'news_push_enabled', value: false },
    ]);
    expect([await checked(page, 'autostart'), await checked(page, 'close_to_tray'), await checked(page, 'news_push')])
      .toEqual(['true', 'true', 'false']);
    await page.screenshot({ path: outputFile('settings.png') });
  });

  it('keeps every switch disabled until both reads have answered', async () => {
    const page = await openSettings({ get_app_settings: 'hang' });
    await page.waitForTimeout(300);
    // The automatic-update switch lives in storage, yet waits with the others.
    for (const key of ['autostart', 'close_to_tray', 'news_push', 'auto_update'])
      expect(await toggle(page, key).isDisabled()).toBe(true);
    await toggle(page, 'auto_update').click({ force: true });
    expect(await page.evaluate(() => localStorage.getItem('tidewick_auto_update'))).toBeNull();
  });

  it.each([
    ['the settings file', { get_app_settings: { reject: 'parse error' } }],
    ['the start-at-login entry', { 'plugin:autostart|is_enabled': { reject: 'no config folder' } }],
  ])('shows the back end defaults when %s cannot be read, and writes what is shown', async (_n, answers) => {
    const page = await openSettings(answers);
    await loaded(page);
    expect([await checked(page, 'autostart'), await checked(page, 'close_to_tray'), await checked(page, 'news_push')])
      .toEqual(['false', 'true', 'true']);
    await toggle(page, 'close_to_tray').click();
    await expect.poll(() => named(page, 'set_app_setting')).toEqual([{ key: 'close_to_tray', value: false }]);
  });

  it.each([
    ['close_to_tray', { set_app_setting: { reject: 'disk full' } }, 'false'],
    ['autostart', { 'plugin:autostart|enable': { reject: 'read-only' } }, 'false'],
  ])('puts %s back when its write fails, silently', async (key, answers, before) => {
    const page = await openSettings(answers);
    await loaded(page);
    await toggle(page, key).click();
    // It flips at once, then back.
    await expect.poll(() => checked(page, key)).toBe(before);
    expect(await page.locator('[data-sonner-toast]').count()).toBe(0);
    const writes = (await calls(page)).filter((c) => c.cmd === 'set_app_setting' || c.cmd.startsWith('plugin:autostart|en'));
    expect(writes).toHaveLength(1);
  });

  it('keeps the automatic update on while the key is missing and stores "0" and "1"', async () => {
    const page = await openSettings();
    expect(await page.evaluate(() => localStorage.getItem('tidewick_auto_update'))).toBeNull();
    expect(await checked(page, 'auto_update')).toBe('true');
    await toggle(page, 'auto_update').click();
    expect(await page.evaluate(() => localStorage.getItem('tidewick_auto_update'))).toBe('0');
    await page.reload();
    await page.getByTestId('settings-page').waitFor();
    expect(await checked(page, 'auto_update')).toBe('false');
    await toggle(page, 'auto_update').click();
    expect(await page.evaluate(() => localStorage.getItem('tidewick_auto_update'))).toBe('1');
  });

  it('goes one step back in the history', async () => {
    const page = await open('#/help');
    await page.getByTestId('help-page').waitFor();
    await page.evaluate(() => (window.location.hash = '#/settings'));
    await page.getByTestId('settings-page').waitFor();
    await page.getByText('返回', { exact: true }).click();
    await page.getByTestId('help-page').waitFor();
  });
});

describe('help page', () => {
  it('opens the guide and the web site through the shell and leads back home', async () => {
    const page = await open('#/help', { 'plugin:shell|open': null });
    await page.getByTestId('help-page').waitFor();
    await page.screenshot({ path: outputFile('help.png') });
    await page.getByTestId('help-tutorial').click();
    await page.getByTestId('help-website').click();
    await expect.poll(() => named(page, 'plugin:shell|open')).toEqual([
      { path: 'https://www.kzqtidewick.com/guide.html' },
      { path: 'https://www.kzqtidewick.com' },
    ]);
    await page.getByText('返回首页').click();
    await page.getByTestId('home-page').waitFor();
  });

  it.each(['help-online-service', 'help-contact-support'])('%s opens the customer-service dialog', async (id) => {
    const page = await open('#/help');
    await page.getByTestId(id).click();
    await page.getByTestId('customer-service-dialog').waitFor();
  });
});

describe('customer-service dialog', () => {
  async function openDialog(page: Page) {
    await page.getByRole('button', { name: 'customer-service' }).click();
    await page.getByTestId('customer-service-dialog').waitFor();
  }

  it('shows WeChat before QQ, no e-mail, and the service hours', async () => {
    const page = await open('#/help');
    await openDialog(page);
    const sections = await page.$$eval('[data-testid=customer-service-dialog] section', (s) =>
      s.map((x) => x.getAttribute('data-testid')),
    );
    expect(sections).toEqual(['cs-wechat', 'cs-qq', 'cs-hours']);
    await page.screenshot({ path: outputFile('customer-service.png') });
  });

  it('marks the copy button "已复制" for 2 s with the success toast', async () => {
    const page = await open('#/help');
    await openDialog(page);
    const copy = page.getByTestId('cs-qq-copy');
    // Counted from before the click: the click's own return may come late on a busy machine.
    const at = Date.now();
    await copy.click();
    await expect.poll(() => copy.textContent()).toBe('已复制');
    await page.getByText('QQ号已复制到剪贴板').waitFor();
    await expect.poll(() => copy.textContent(), { timeout: 4000 }).toBe('复制');
    expect(Date.now() - at).toBeGreaterThan(1500);
  });

  it('shows the error toast when the copy command fails', async () => {
    const page = await open('#/help');
    await openDialog(page);
    await page.evaluate(() => (document.execCommand = () => false));
    await page.getByTestId('cs-qq-copy').click();
    await page.getByText('复制失败，请手动复制').waitFor();
    expect(await page.getByTestId('cs-qq-copy').textContent()).toBe('复制');
  });

  it.each(['zh-Hant', 'en', 'ja', 'vi'])('has every text in %s, and its buttons stay inside their cards', async (code) => {
    const page = await suite.openPart(`customer-service/${code}`);
    const dialog = page.getByTestId('customer-service-dialog');
    await dialog.waitFor();
    expect(await dialog.innerText()).not.toMatch(/customer_service\.|common\./);
    expect(await dialog.locator('img').getAttribute('alt')).not.toContain('customer_service.');
    const outside = await dialog.evaluate((d) =>
      [...d.querySelectorAll('section button')].flatMap((b) => {
        const card = b.closest('section')!.getBoundingClientRect();
        const r = b.getBoundingClientRect();
        const fits = r.left >= card.left - 0.5 && r.right <= card.right + 0.5 && b.scrollWidth <= b.clientWidth + 1;
        return fits ? [] : [`${b.textContent}: ${Math.round(r.right)} > ${Math.round(card.right)}`];
      }),
    );
    expect(outside).toEqual([]);
    await page.screenshot({ path: outputFile(`customer-service-${code}.png`) });
  });

  it('closes on the backdrop and the close control, not on the card', async () => {
    const page = await open('#/help');
    await openDialog(page);
    await page.getByTestId('cs-qq-number').click();
    expect(await page.getByTestId('customer-service-dialog').isVisible()).toBe(true);
    await page.getByTestId('customer-service-dialog-backdrop').click({ position: { x: 10, y: 300 } });
    await expect.poll(() => page.getByTestId('customer-service-dialog').count()).toBe(0);
    await openDialog(page);
    await page.getByRole('button', { name: 'close-dialog' }).click();
    await expect.poll(() => page.getByTestId('customer-service-dialog').count()).toBe(0);
  });
});

describe('about dialog', () => {
  async function openAbout(page: Page) {
    await page.getByRole('button', { name: 'user-menu' }).click();
    await page.getByText('关于', { exact: true }).click();
    await page.getByTestId('about-dialog').waitFor();
  }

  it.each([
    ['the version', {}, 'v1.5.2'],
    ['"..." when the version cannot be read', { 'plugin:app|version': { reject: 'no' } }, 'v...'],
  ])('shows %s', async (_n, answers, badge) => {
    const page = await open('#/help', answers);
    await openAbout(page);
    await expect.poll(() => page.getByTestId('about-version').textContent()).toBe(badge);
    const text = await page.getByTestId('about-dialog').textContent();
    expect(text).toContain('Tidewick部署助手');
    expect(text).toContain('真正能干活的AI私人助理');
    if (badge === 'v1.5.2') await page.screenshot({ path: outputFile('about.png') });
    await page.getByTestId('about-version').click();
    expect(await page.getByTestId('about-dialog').isVisible()).toBe(true);
    await page.getByTestId('about-dialog-backdrop').click({ position: { x: 10, y: 300 } });
    await expect.poll(() => page.getByTestId('about-dialog').count()).toBe(0);
  });
});
