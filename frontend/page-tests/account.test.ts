// The account and the AI token panels in Chromium against a fake bridge and a
// fake clock: device registration and the restore rule of a stored login, the
// login way after a login, the balance card's refresh cooldown, the fragment
// warning before a chat, the merge dialog, the purchase records and the
// model ratios.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import {
  callsOf as named,
  CLOCK_START_S,
  emit,
  outputFile,
  pageSuite,
  seedStorage,
  setAnswer,
  storedLogin,
  toasts,
  type Answers,
} from './harness';

const suite = pageSuite();

const PCID = '0123456789ABCDEF0123456789ABCDEF';

const BASE: Answers = {
  is_tidewick_deployed: true,
  check_gateway_status: { running: true, http_ok: true, port: 18789, pid: 1, uptime_seconds: 5 },
  get_system_resources: null,
  get_tidewick_version: '2026.3.1',
  get_config_gateway_port: 18789,
  get_install_path: '/home/u/kzqtidewick',
  get_home_dir: '/home/u',
  get_client_device_id: { device_id: 55, member_id: 0, username: '', usericon: '', login_way: 1, user_token: 'device-token' },
  get_base_info: { member_id: 7, username: 'alice', usericon: '', login_way: 3 },
  platform_auto_configure: { success: true, model_count: 2, models: ['m1', 'm2'], default_model: 'm1' },
  token_has_stored_token: true,
  token_check_bridge_health: true,
  token_get_balance: { balance: 123456, usedQuota: 7890, totalValidTokens: 1, fragmentQuota: 0, isFragmentActive: false, fragmentTokens: [] },
  token_get_models: { data: [] },
  token_get_purchase_history: { records: [] },
  token_clear_token: null,
  open_login_window: null,
  clear_login_session: null,
};

const LOGGED_IN = seedStorage(storedLogin(CLOCK_START_S + 3600));

async function open(hash: string, answers: Answers, prepare?: (p: Page) => Promise<void>) {
  return suite.open(hash, { ...BASE, ...answers }, { fakeClock: true, prepare });
}

const stored = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(k), key);
// Event reports go out every 5 s: move the clock and read the codes sent.
async function reported(page: Page) {
  await page.clock.runFor(5_100);
  return (await named(page, 'send_pulsenote')).map((a) => (a as { m: number }).m);
}

describe('device initialisation', () => {
  it('restores a stored login whose expiry is ahead, without the login window, and configures the built-in provider', async () => {
    const page = await open('#/', {}, LOGGED_IN);
    await expect.poll(() => named(page, 'platform_auto_configure')).toHaveLength(1);
    expect(await named(page, 'get_base_info')).toEqual([{ pcid: PCID, userToken: 'user-token-1' }]);
    expect(await named(page, 'get_client_device_id')).toEqual([{ pcid: PCID, userToken: 'user-token-1' }]);
    expect((await named(page, 'platform_auto_configure'))[0]).toEqual({
      userToken: 'user-token-1',
      pcid: PCID,
      memberId: 7,
      deviceId: 55,
    });
    await expect.poll(() => named(page, 'token_get_balance')).toHaveLength(1);
    expect(await named(page, 'open_login_window')).toEqual([]);
    expect(await stored(page, 'tidewick_login_way')).toBe('2');
  });

  it.each([
    ['an expiry in the past', seedStorage(storedLogin(CLOCK_START_S - 60, '2', 'old-token')), {}, 97],
    ['a service that calls the token invalid', LOGGED_IN, { get_base_info: { reject: 'Not logged in or token expired' } }, 97],
    ['a service that cannot be reached', LOGGED_IN, { get_base_info: { reject: 'Network request failed: timeout' } }, 98],
  ])('drops a stored login with %s and registers the device', async (_name, prepare, answers, code) => {
    const page = await open('#/', answers, prepare);
    await expect.poll(() => stored(page, 'tidewick_login_way')).toBe('1');
    expect(await stored(page, 'tidewick_user_token')).toBeNull();
    expect(await stored(page, 'tidewick_token_expire_time')).toBeNull();
    expect((await named(page, 'get_client_device_id')).at(-1)).toEqual({ pcid: PCID, userToken: null });
    expect(await named(page, 'platform_auto_configure')).toEqual([]);
    expect(await reported(page)).toContain(code);
  });

  it('does not restore a login way below 2', async () => {
    const page = await open('#/', {}, seedStorage(storedLogin(CLOCK_START_S + 3600, '1')));
    await expect.poll(() => named(page, 'get_client_device_id')).toHaveLength(1);
    expect(await named(page, 'get_base_info')).toEqual([]);
    expect((await named(page, 'get_client_device_id'))[0]).toEqual({ pcid: PCID, userToken: null });
  });

  it('retries the device registration after 1, 2 and 4 s, then gives up', async () => {
    const page = await open('#/', { get_client_device_id: { reject: 'Network request failed' } });
    await page.getByTestId('init-overlay').waitFor();
    await expect.poll(() => named(page, 'get_client_device_id')).toHaveLength(1);
    for (const [wait, total] of [[1000, 2], [2000, 3], [4000, 4]]) {
      await page.clock.runFor(wait - 1);
      expect(await named(page, 'get_client_device_id')).toHaveLength(total - 1);
      await page.clock.runFor(1);
      await expect.poll(() => named(page, 'get_client_device_id')).toHaveLength(total);
    }
    await page.getByTestId('init-overlay').waitFor({ state: 'detached' });
    await page.clock.runFor(20_000);
    expect(await named(page, 'get_client_device_id')).toHaveLength(4);
    expect((await named(page, 'generate_pcid')).length).toBeGreaterThanOrEqual(4);
  });
});

describe('login', () => {
  it('stores the login way mapped from the account service, 2 when the lookup fails', async () => {
    const page = await open('#/', {});
    await expect.poll(() => stored(page, 'tidewick_login_way')).toBe('1');
    const table: [unknown, string][] = [
      [1, '3'],
      [3, '2'],
      [7, '4'],
      [8, '1'],
      [5, '2'],
      [{ reject: 'Network request failed: x' }, '2'],
    ];
    for (const [way, expected] of table) {
      const baseInfo = typeof way === 'number' ? { member_id: 9, username: 'bob', usericon: '', login_way: way } : way;
      await setAnswer(page, 'get_base_info', baseInfo);
      const before = (await named(page, 'token_clear_token')).length;
      await emit(page, 'login-success', { user_token: 'login-token', expire_time: CLOCK_START_S + 7200 });
      await expect.poll(() => named(page, 'token_clear_token')).toHaveLength(before + 1);
      expect([way, await stored(page, 'tidewick_login_way')]).toEqual([way, expected]);
    }
    expect(await stored(page, 'tidewick_user_token')).toBe('login-token');
    expect(await stored(page, 'tidewick_token_expire_time')).toBe(String(CLOCK_START_S + 7200));
    const histories = await named(page, 'token_get_purchase_history');
    expect(histories[0]).toEqual({ memberId: 9, deviceId: null });
  });

  it('takes no login from a payload without a token', async () => {
    const page = await open('#/', {});
    await expect.poll(() => stored(page, 'tidewick_login_way')).toBe('1');
    await emit(page, 'login-success', { expire_time: 1 });
    expect(await reported(page)).toContain(96);
    expect(await named(page, 'get_base_info')).toEqual([]);
    expect(await stored(page, 'tidewick_user_token')).toBeNull();
  });

  it('logs out from the user menu: session cleared, token cleared, the device registers again', async () => {
    const page = await open('#/', {}, LOGGED_IN);
    await expect.poll(() => named(page, 'platform_auto_configure')).toHaveLength(1);
    await page.getByRole('button', { name: 'user-menu' }).click();
    await page.getByRole('menuitem', { name: '退出登录' }).click();
    await expect.poll(() => named(page, 'clear_login_session')).toHaveLength(1);
    await expect.poll(() => stored(page, 'tidewick_login_way')).toBe('1');
    expect(await named(page, 'token_clear_token')).toHaveLength(1);
    expect(await stored(page, 'tidewick_user_token')).toBeNull();
    expect((await named(page, 'get_client_device_id')).at(-1)).toEqual({ pcid: PCID, userToken: null });
  });
});

const BUILTIN_MODEL = { providerKey: 'builtin-platform', baseUrl: 'https://gw.test/v1', modelId: 'm1', hasAuth: true };

async function openBalanceCard(answers: Answers) {
  const page = await open('#/dashboard', { get_configured_model: BUILTIN_MODEL, ...answers }, LOGGED_IN);
  await expect.poll(() => named(page, 'platform_auto_configure')).toHaveLength(1);
  await page.getByTestId('tab-aimodel').click();
  await page.getByTestId('balance-card').waitFor();
  return page;
}

describe('balance card', () => {
  it('shows balance, expiry and models with their ratios, 12 at first', async () => {
    const models = Array.from({ length: 14 }, (_, i) => ({ id: `model-${String(i).padStart(2, '0')}` }));
    models[0] = { ...models[0], model_ratio: 1.5 } as (typeof models)[0];
    models[1] = {
      ...models[1],
      model_ratio: 1,
      billing_mode: 'tiered_expr',
      min_ratio: 0.5,
      max_ratio: 2,
      tiers: [
        { label: '0-32K', tier_name: 't1', input_ratio: 0.5 },
        { label: '32K+', tier_name: 't2', input_ratio: 2 },
      ],
    } as (typeof models)[0];
    const page = await openBalanceCard({
      token_get_models: { data: models },
      token_get_balance: { balance: 123456.7, usedQuota: 7890, currentExpiredTime: CLOCK_START_S + 86400 * 30, fragmentTokens: [] },
    });
    await expect.poll(() => page.getByTestId('balance-value').textContent()).toBe('123,457');
    expect(await page.getByTestId('balance-expiry').textContent()).toContain('到期');
    await expect.poll(() => page.getByTestId('model-chip').count()).toBe(12);
    // Sorted by id, descending, without a remote order.
    expect(await page.getByTestId('model-chip').first().textContent()).toContain('model-13');
    await page.getByTestId('models-toggle').click();
    expect(await page.getByTestId('model-chip').count()).toBe(14);
    expect(await page.getByTestId('models-toggle').textContent()).toBe('收起');
    const badges = await page.getByTestId('ratio-badge').allTextContents();
    expect(badges).toEqual(['×0.5~2', '×1.5']);
    await page.getByTestId('ratio-badge').first().hover();
    const panel = page.getByTestId('tier-panel');
    await panel.waitFor();
    expect(await panel.textContent()).toContain('按上下文长度分档计费0-32K×0.532K+×2日常对话通常在最低档');
    const box = await panel.boundingBox();
    expect(box!.width).toBe(192);
    expect(box!.x).toBeGreaterThanOrEqual(8);
    await page.screenshot({ path: outputFile('balance-card.png') });
  });

  it('limits refreshes to one in 30 s and shows the countdown', async () => {
    const page = await openBalanceCard({});
    await expect.poll(() => page.getByTestId('balance-value').textContent()).toBe('123,456');
    const health = async () => (await named(page, 'token_check_bridge_health')).length;
    const before = await health();
    const refresh = page.getByTestId('balance-refresh');
    await refresh.click();
    await expect.poll(() => refresh.getAttribute('data-cooldown')).toBe('30');
    expect(await health()).toBe(before + 1);
    expect(await refresh.textContent()).toBe('30');
    expect(await refresh.getAttribute('title')).toBe('30s 后可刷新');
    await page.clock.runFor(10_000);
    await expect.poll(() => refresh.textContent()).toBe('20');
    await refresh.click();
    await page.clock.runFor(100);
    expect(await health()).toBe(before + 1);
    await page.clock.runFor(20_000);
    await expect.poll(() => refresh.getAttribute('title')).toBe('刷新');
    await refresh.click();
    await expect.poll(() => health()).toBe(before + 2);
  });

  it('shows the unavailable notice when the bridge is down, and configures once it answers', async () => {
    const page = await open(
      '#/dashboard',
      {
        get_configured_model: BUILTIN_MODEL,
        token_check_bridge_health: false,
        token_has_stored_token: false,
        token_get_balance: { reject: '{"code":"TOKEN_NOT_FOUND","message":"no token","retryable":false}' },
      },
      LOGGED_IN,
    );
    await expect.poll(() => named(page, 'platform_auto_configure')).toHaveLength(1);
    await page.getByTestId('tab-aimodel').click();
    await expect.poll(() => page.getByTestId('balance-card').getAttribute('data-state')).toBe('unavailable');
    expect(await page.getByTestId('balance-card').textContent()).toContain('内置 AI 平台暂时不可用');
    await setAnswer(page, 'token_check_bridge_health', true);
    await page.getByTestId('balance-refresh').click();
    await expect.poll(() => named(page, 'platform_auto_configure')).toHaveLength(2);
    await expect.poll(() => page.getByTestId('balance-card').getAttribute('data-state')).toBe('ready');
  });

  it.each([
    ['no quota', { balance: 0, usedQuota: 0, fragmentQuota: 0, fragmentTokens: [] }, 'quota-warning', '暂无 AI 额度'],
    ['quota used up', { balance: 0, usedQuota: 50, fragmentQuota: 0, fragmentTokens: [] }, 'quota-warning', 'AI 额度已用完'],
    ['fragments only', { balance: 0, fragmentQuota: 500, fragmentTokens: [{ token_id: 3, name: 'x', remain_quota: 500 }] }, 'fragment-card-warning', '额度即将耗尽'],
  ])('warns with %s', async (_name, balance, testId, text) => {
    const page = await openBalanceCard({ token_get_balance: balance });
    await page.getByTestId(testId).waitFor();
    expect(await page.getByTestId(testId).textContent()).toContain(text);
  });
});

const FRAGMENTS = {
  balance: 0,
  usedQuota: 100,
  fragmentQuota: 500,
  isFragmentActive: false,
  fragmentTokens: [{ token_id: 3, name: 'tok-3', remain_quota: 500 }],
};
const RECORDS = [
  { token_id: 3, name: 'pack_small', grant_type: 'purchase', status: 'nearly_consumed', remain_quota: 500, used_quota: 9500, created_time: CLOCK_START_S - 86400 * 40, expired_time: CLOCK_START_S + 86400 * 5 },
  { token_id: 4, name: 'pack_big', grant_type: 'purchase', status: 'active', remain_quota: 1000000, used_quota: 0, created_time: CLOCK_START_S - 86400, expired_time: 0 },
  { token_id: 5, name: 'welcome', grant_type: 'initial', status: 'consumed', remain_quota: 0, used_quota: 2000, created_time: CLOCK_START_S - 86400 * 90, expired_time: 0 },
  { token_id: 6, name: 'odd', grant_type: 'purchase', status: 'unknown_state', remain_quota: 1, used_quota: 1 },
];
const CHAT: Answers = {
  is_ai_auth_configured: true,
  get_configured_model: BUILTIN_MODEL,
  get_gateway_token: 'gw',
  'plugin:window|get_all_windows': ['main'],
  'plugin:webview|create_webview_window': null,
  token_merge_fragment: { success: true },
};

describe('chat on the built-in platform', () => {
  it('asks before a chat with only fragments left, once a session after "continue"', async () => {
    const page = await open('#/dashboard', { ...CHAT, token_get_balance: FRAGMENTS }, LOGGED_IN);
    await expect.poll(() => named(page, 'token_get_balance')).toHaveLength(1);
    await page.getByTestId('card-chat').click();
    await page.getByTestId('fragment-warning').waitFor();
    // No merge target among the records yet: no merge entry.
    expect(await page.getByTestId('fragment-merge-entry').count()).toBe(0);
    await page.getByTestId('fragment-continue').click();
    await expect.poll(() => named(page, 'plugin:webview|create_webview_window')).toHaveLength(1);
    expect(await page.evaluate(() => sessionStorage.getItem('fragment_dialog_dismissed'))).toBe('1');
    await setAnswer(page, 'plugin:window|get_all_windows', ['main', 'chat-window']);
    await page.getByTestId('card-chat').click();
    await expect.poll(() => named(page, 'plugin:window|set_focus')).toHaveLength(1);
    expect(await page.getByTestId('fragment-warning').count()).toBe(0);
    expect(await reported(page)).toContain(162);
  });

  it('stops on cancel and leads to the merge dialog, which merges into the chosen token', async () => {
    const page = await open(
      '#/dashboard',
      { ...CHAT, token_get_balance: FRAGMENTS, token_get_purchase_history: { records: RECORDS } },
      LOGGED_IN,
    );
    // The balance card reads the purchase records.
    await page.getByTestId('tab-aimodel').click();
    await expect.poll(() => named(page, 'token_get_purchase_history')).not.toHaveLength(0);
    await page.getByTestId('tab-home').click();
    await page.getByTestId('card-chat').click();
    await page.getByTestId('fragment-warning').waitFor();
    await page.getByRole('button', { name: '取消' }).click();
    await page.getByTestId('card-chat').click();
    await page.getByTestId('fragment-merge-entry').click();
    const dialog = page.getByTestId('fragment-merge');
    await dialog.waitFor();
    expect(await named(page, 'plugin:webview|create_webview_window')).toEqual([]);
    expect(await dialog.textContent()).toContain('额度不足提醒');
    expect(await dialog.textContent()).toContain('剩余 500 额度，低于最低调用阈值。');
    // Only the active token not among the fragments is a target.
    expect(await dialog.locator('input[type=radio]').count()).toBe(1);
    expect(await page.getByTestId('fragment-merge-btn').isDisabled()).toBe(true);
    await dialog.locator('input[type=radio]').check();
    await page.getByTestId('fragment-merge-btn').click();
    await expect.poll(() => named(page, 'token_merge_fragment')).toEqual([
      { sourceTokenId: 3, targetTokenId: 4, memberId: 7 },
    ]);
    await dialog.waitFor({ state: 'detached' });
    expect(await reported(page)).toContain(163);
  });

  it('refuses a chat with no quota at all and opens the AI model tab', async () => {
    const page = await open(
      '#/dashboard',
      { ...CHAT, token_get_balance: { balance: 0, fragmentQuota: 0, fragmentTokens: [] } },
      LOGGED_IN,
    );
    await expect.poll(() => named(page, 'token_get_balance')).toHaveLength(1);
    await page.getByTestId('card-chat').click();
    await expect.poll(() => toasts(page)).toContain('余额不足，充值后即可继续对话');
    expect(await page.getByTestId('dashboard-body').getAttribute('data-tab')).toBe('aimodel');
    expect(await named(page, 'plugin:webview|create_webview_window')).toEqual([]);
  });
});

describe('purchase records', () => {
  it('lists valid records, and ended ones behind a toggle', async () => {
    const page = await openBalanceCard({ token_get_purchase_history: { records: RECORDS } });
    await page.getByTestId('view-records').click();
    const dialog = page.getByTestId('purchase-records');
    await dialog.waitFor();
    const rows = (t: string) =>
      page.getByTestId(t).locator('[data-testid=record-row]').evaluateAll((trs) =>
        trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent)),
      );
    expect(await rows('valid-records')).toEqual([
      ['Token 包', '500 / 10,000', '2025-11-26', '2026-01-10', '即将耗尽'],
      ['Token 包', '1,000,000 / 1,000,000', '2026-01-04', '永久', '有效'],
    ]);
    expect(await page.getByTestId('ended-records').count()).toBe(0);
    await page.getByTestId('toggle-ended').click();
    expect(await page.getByTestId('toggle-ended').textContent()).toBe('已失效记录 (1)');
    expect(await rows('ended-records')).toEqual([['注册赠送', '0 / 2,000', '2025-10-07', '永久', '已耗尽']]);
    await page.screenshot({ path: outputFile('purchase-records.png') });
  });
});
