// What the dashboard hosts besides its home: the channels, skills and
// configuration tabs, the platform's new-version link beside the version row,
// and the first-visit tour, in Chromium against a fake bridge and a fake clock.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import {
  callsOf,
  CLOCK_START_S,
  openDashboardTab,
  outputFile,
  pageSuite,
  seedStorage,
  setAnswer,
  storedLogin,
  type Answers,
} from './harness';

const suite = pageSuite();

const RUNNING = { running: true, http_ok: true, port: 18789, pid: 42, uptime_seconds: 61 };
const STOPPED = { running: false, http_ok: false, port: 18789, pid: null, uptime_seconds: null };

const DEPLOYED: Answers = {
  is_tidewick_deployed: true,
  check_gateway_status: RUNNING,
  get_system_resources: null,
  get_tidewick_version: '2026.1.1',
  get_config_gateway_port: 18800,
  get_install_path: '/home/u/kzqtidewick',
  get_home_dir: '/home/u',
  start_gateway: null,
  stop_gateway: null,
  update_gateway_port: null,
  open_directory: null,
};

const byId = (page: Page, id: string) => page.getByTestId(id);
const status = (page: Page) => byId(page, 'dashboard-status').getAttribute('data-status');
const activeTab = (page: Page) => byId(page, 'dashboard-body').getAttribute('data-tab');

describe('channels and skills tabs', () => {
  it('shows both pages inside the dashboard; they have no routes of their own', async () => {
    const page = await openDashboardTab(suite, 'channels', {
      ...DEPLOYED,
      list_channels: [{ id: 'telegram', status: 'running', account: 'bot' }],
      brambleport_search: { results: [], nextCursor: null },
    });
    await page.locator('[data-testid=channel-card][data-channel=telegram]').waitFor();
    await page.screenshot({ path: outputFile('dashboard-channels.png') });

    await byId(page, 'tab-skills').click();
    await byId(page, 'skills-empty').waitFor();
    expect(await byId(page, 'channels-page').count()).toBe(0);
    expect(await callsOf(page, 'brambleport_search')).toHaveLength(1);
    await page.screenshot({ path: outputFile('dashboard-skills.png') });

    for (const route of ['#/channels', '#/skills']) {
      await page.evaluate((r) => (window.location.hash = r), route);
      await expect.poll(() => byId(page, 'dashboard').count()).toBe(0);
      expect(await page.locator('[data-testid=channels-page], [data-testid=skills-page]').count()).toBe(0);
      expect(await byId(page, 'error-screen').count()).toBe(0);
    }
  });
});

describe('configuration tab', () => {
  it('is filled on entry, and a saved port brings back a Gateway the user had stopped', async () => {
    const page = await suite.open('#/dashboard', DEPLOYED, { fakeClock: true });
    await expect.poll(() => status(page)).toBe('running');
    await byId(page, 'gateway-stop').click();
    await expect.poll(() => status(page)).toBe('stopped');

    await byId(page, 'tab-config').click();
    expect(await byId(page, 'gateway-port').inputValue()).toBe('18800');
    expect(await byId(page, 'install-path-value').inputValue()).toBe('/home/u/kzqtidewick');
    expect(await byId(page, 'work-dir-value').inputValue()).toBe('/home/u/.tidewick');
    await page.screenshot({ path: outputFile('dashboard-config.png') });

    await byId(page, 'gateway-port').fill('19001');
    await byId(page, 'config-tab-save').click();
    await expect.poll(() => status(page)).toBe('loading');
    expect(await callsOf(page, 'update_gateway_port')).toEqual([{ port: 19001 }]);
    await page.clock.runFor(3000);
    await expect.poll(() => status(page)).toBe('running');
    await expect.poll(() => byId(page, 'config-tab-message').innerText()).toBe('配置已保存，Gateway 已重启生效！');

    // The stop no longer holds back the periodic check.
    await setAnswer(page, 'check_gateway_status', STOPPED);
    await page.clock.runFor(10_000);
    await expect.poll(() => status(page)).toBe('stopped');
  });
});

describe('platform version link', () => {
  const COMPONENT = {
    name: 'tidewick',
    current_version: '2026.1.1',
    target_version: '2026.2.0',
    download_url: 'https://cdn.example.invalid/tidewick-2026.2.0.tar.zst',
    size: 12 * 1024 * 1024,
    sha256: 'bb'.repeat(32),
  };

  it('shows the new version beside the version row, checks again once the version is read, and opens the dialog', async () => {
    const page = await suite.open('#/dashboard', {
      ...DEPLOYED,
      get_app_version: '1.5.2',
      fetch_cdn_manifest: '{"version":2}',
      check_cli_update: { has_update: true, components: [COMPONENT], total_download_size: 12 * 1024 * 1024 },
    });
    const badge = byId(page, 'platform-update-badge');
    await expect.poll(() => badge.innerText()).toBe('v2026.2.0 可用');
    expect(await byId(page, 'version').innerText()).toBe('2026.1.1');
    const row = await byId(page, 'version').boundingBox();
    const link = await badge.boundingBox();
    expect(Math.abs(row!.y + row!.height / 2 - (link!.y + link!.height / 2))).toBeLessThan(4);
    await expect.poll(() => callsOf(page, 'check_cli_update')).toHaveLength(2);
    await page.screenshot({ path: outputFile('dashboard-version-link.png') });

    await badge.click();
    await byId(page, 'platform-upgrade-dialog').waitFor();
    expect(await byId(page, 'platform-upgrade-versions').innerText()).toBe('2026.1.1 → 2026.2.0');
    expect(await badge.count()).toBe(0);
  });
});

describe('first-visit tour', () => {
  const LOGGED_IN: Answers = {
    get_base_info: { member_id: 7, username: 'alice', usericon: '', login_way: 3 },
    platform_auto_configure: { success: true, model_count: 1, models: ['m1'], default_model: 'm1' },
    token_has_stored_token: true,
    token_check_bridge_health: true,
    token_get_balance: { balance: 5000, usedQuota: 0, totalValidTokens: 1, fragmentQuota: 0, isFragmentActive: false, fragmentTokens: [] },
    token_get_models: { data: [] },
    token_get_purchase_history: { records: [] },
    get_configured_model: { providerKey: 'openai', baseUrl: 'https://api.openai.com/v1', modelId: 'gpt', hasAuth: true },
  };
  // A login restored on start, valid for an hour.
  const LOGIN = seedStorage(storedLogin(CLOCK_START_S + 3600));
  const popover = (page: Page) => page.locator('.driver-popover.ai-tour-popover');

  it('opens a second after the home tab shows for a logged-in user, and its button opens the AI model tab', async () => {
    const page = await suite.open('#/dashboard', { ...DEPLOYED, ...LOGGED_IN }, { fakeClock: true, prepare: LOGIN });
    await byId(page, 'dashboard').waitFor();
    await expect.poll(() => page.evaluate(() => localStorage.getItem('tidewick_user_token'))).toBe('user-token-1');
    await page.clock.runFor(999);
    expect(await popover(page).count()).toBe(0);
    // The balance is looked at every 500 ms until it has settled.
    for (let i = 0; i < 14 && (await popover(page).count()) === 0; i++) await page.clock.runFor(500);
    await popover(page).waitFor();
    expect(await popover(page).locator('.driver-popover-title').innerText()).toBe('新功能上线：内置 AI 对话');
    await page.screenshot({ path: outputFile('dashboard-tour.png') });
    await popover(page).locator('.driver-popover-next-btn').click();
    await expect.poll(() => activeTab(page)).toBe('aimodel');
    await expect.poll(() => popover(page).count()).toBe(0);
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem('ai_feature_tour_state')))!)).toEqual({
      dashboardTourShown: true,
    });

    // Once per PC: a new visit shows no tour.
    await byId(page, 'tab-home').click();
    await page.clock.runFor(10_000);
    expect(await popover(page).count()).toBe(0);
  });

  it('does not start for a visitor who is not logged in', async () => {
    const page = await suite.open('#/dashboard', { ...DEPLOYED, ...LOGGED_IN }, { fakeClock: true });
    await byId(page, 'dashboard').waitFor();
    await page.clock.runFor(10_000);
    expect(await popover(page).count()).toBe(0);
    expect(await callsOf(page, 'get_configured_model')).toHaveLength(0);
  });
});
