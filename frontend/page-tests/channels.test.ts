// The channels page in Chromium against a fake bridge: the list and its
// cards, the add dialog with the plug-in rule, the flags and configurations
// it sends, the wait for a new channel (8 × 2 s) and the removal.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { calls, callsOf as named, openDashboardTab, outputFile, pageSuite, setAnswer, type Answers } from './harness';

const suite = pageSuite();

const CHANNEL_ANSWERS: Answers = {
  list_channels: [],
  get_tidewick_version: 'tidewick 2026.3.1 (abc123)',
  list_plugins: { plugins: [] },
  install_channel_plugin: true,
  enable_channel_plugin: true,
  write_channel_config: null,
  launch_channel_login: null,
  add_channel: true,
  remove_channel: true,
  get_channel_logs: 'line one\nline two',
};

async function open(answers: Answers = {}, options: { fakeClock?: boolean; remoteConfig?: unknown } = {}) {
  return openDashboardTab(suite, 'channels', { ...CHANNEL_ANSWERS, ...answers }, {
    fakeClock: options.fakeClock,
    prepare: async (p) => {
      if (options.remoteConfig)
        await p.addInitScript((data) => {
          localStorage.setItem('tidewick-remote-config-cache', JSON.stringify({ data, fetchedAt: Date.now() }));
        }, options.remoteConfig);
    },
  });
}


async function choose(page: Page, id: string) {
  await page.getByTestId('channel-add').click();
  await page.locator(`[data-testid=channel-choices] [data-channel=${id}]`).click();
  await page.locator(`[data-testid=channel-form][data-channel=${id}]`).waitFor();
}

describe('channel list', () => {
  it('shows a card per channel with its status mark, name and account', async () => {
    const page = await open({
      list_channels: [
        { id: 'qqbot', name: 'QQ', enabled: true, status: 'running', account: 'bot-7' },
        { id: 'tidewick-weixin', enabled: true, status: 'connected', account: '' },
        { id: 'matrix', enabled: false, status: 'configured', account: 'default' },
      ],
    });
    await expect.poll(() => page.getByTestId('channel-card').count()).toBe(3);
    const cards = await page.$$eval('[data-testid=channel-card]', (cards) =>
      cards.map((c) => [
        c.getAttribute('data-channel'),
        c.textContent,
        c.querySelector('[data-testid=channel-live]') ? 'live' : 'idle',
        c.querySelector('img')?.getAttribute('src') ?? null,
      ]),
    );
    expect(cards.map((c) => c[2])).toEqual(['live', 'live', 'idle']);
    expect(cards.map((c) => c[3])).toEqual(['/assets/channel-logos/qqbot.svg', '/assets/channel-logos/wechatbot.svg', null]);
    expect(cards[0][1]).toContain('QQ 机器人');
    expect(cards[0][1]).toContain('bot-7');
    // No account: the id; no table row: the id and its first letter.
    expect(cards[1][1]).toContain('微信');
    expect(cards[1][1]).toContain('tidewick-weixin');
    expect(cards[2][1]).toMatch(/^Mmatrix/);
    await page.screenshot({ path: outputFile('channels.png') });
  });

  it.each([
    ['fails', { reject: 'tidewick not found' }],
    ['is not a list', { channels: [] }],
  ])('shows the empty state when the list %s', async (_n, answer) => {
    const page = await open({ list_channels: answer });
    await page.getByTestId('channels-empty').waitFor();
    await page.getByText('添加第一个消息平台').click();
    await page.getByTestId('channel-choices').waitFor();
  });

  it('takes a removed card out without loading the list again', async () => {
    const page = await open({
      list_channels: [
        { id: 'qqbot', status: 'running', account: 'a' },
        { id: 'feishu', status: 'running', account: 'b' },
      ],
    });
    await expect.poll(() => page.getByTestId('channel-card').count()).toBe(2);
    const loads = (await named(page, 'list_channels')).length;
    await page.locator('[data-channel=qqbot] [data-testid=channel-remove]').click();
    await page.getByText('已删除 qqbot').waitFor();
    await expect.poll(() => page.getByTestId('channel-card').count()).toBe(1);
    expect(await page.locator('[data-channel=feishu]').count()).toBe(1);
    expect(await named(page, 'remove_channel')).toEqual([{ channel: 'qqbot' }]);
    expect(await named(page, 'list_channels')).toHaveLength(loads);
  });

  it('keeps the card when the removal fails', async () => {
    const page = await open({
      list_channels: [{ id: 'qqbot', status: 'running' }],
      remove_channel: { reject: 'gateway busy' },
    });
    await page.locator('[data-channel=qqbot] [data-testid=channel-remove]').click();
    await page.getByText('删除失败: gateway busy').waitFor();
    expect(await page.getByTestId('channel-card').count()).toBe(1);
  });

  it('shows the last 100 log lines, reloads them, and shows a failure as text', async () => {
    const page = await open({ list_channels: [{ id: 'feishu', status: 'running' }] });
    await page.getByText('查看日志').click();
    await expect.poll(() => page.getByTestId('channel-logs-body').textContent()).toBe('line one\nline two');
    expect(await page.getByTestId('channel-logs').textContent()).toContain('feishu 日志');
    await setAnswer(page, 'get_channel_logs', { reject: 'no such channel' });
    await page.getByTestId('channel-logs').getByText('刷新').click();
    await expect.poll(() => page.getByTestId('channel-logs-body').textContent()).toBe('Error: no such channel');
    expect(await named(page, 'get_channel_logs')).toEqual([
      { channel: 'feishu', lines: 100 },
      { channel: 'feishu', lines: 100 },
    ]);
  });

  it('loads further back while the answer fills the lines asked for', async () => {
    const lines = (n: number) => Array.from({ length: n }, (_, i) => `l${i}`).join('\n');
    const page = await open({ list_channels: [{ id: 'feishu', status: 'running' }], get_channel_logs: lines(100) });
    await page.getByText('查看日志').click();
    await page.getByTestId('channel-logs-more').waitFor();
    await setAnswer(page, 'get_channel_logs', lines(150));
    await page.getByTestId('channel-logs-more').click();
    await expect.poll(() => page.getByTestId('channel-logs-body').textContent()).toBe(lines(150));
    // 150 of 200 lines: the log has no more.
    expect(await page.getByTestId('channel-logs-more').count()).toBe(0);
    await page.getByTestId('channel-logs').getByText('刷新').click();
    await expect.poll(async () => (await named(page, 'get_channel_logs')).length).toBe(3);
    expect((await named(page, 'get_channel_logs')).map((c) => c.lines)).toEqual([100, 200, 100]);
  });
});

describe('add dialog', () => {
  it('offers the cn channels; dingtalk and wecom only answer with the coming-soon toast', async () => {
    const page = await open();
    await page.getByTestId('channel-add').click();
    const ids = await page.$$eval('[data-testid=channel-choices] [data-channel]', (b) =>
      b.map((x) => x.getAttribute('data-channel')),
    );
    expect(ids).toEqual(['qqbot', 'wechatbot', 'dingtalk', 'feishu', 'wecom']);
    await page.screenshot({ path: outputFile('channels-add.png') });
    for (const id of ['dingtalk', 'wecom']) {
      await page.locator(`[data-testid=channel-choices] [data-channel=${id}]`).click();
      await page.getByText('该平台即将上线，敬请期待').first().waitFor();
      expect(await page.getByTestId('channel-form').count()).toBe(0);
    }
  });

  it('adds the QQ bot with one composed token and waits until it is listed', async () => {
    const page = await open({}, { fakeClock: true });
    await choose(page, 'qqbot');
    const submit = page.getByTestId('channel-add-submit');
    await page.locator('input[name=appId]').fill('  102400 ');
    expect(await submit.isDisabled()).toBe(true);
    expect(await page.locator('input[name=appSecret]').getAttribute('type')).toBe('password');
    await page.getByRole('button', { name: 'reveal-appSecret' }).click();
    expect(await page.locator('input[name=appSecret]').getAttribute('type')).toBe('text');
    await page.locator('input[name=appSecret]').fill(' AbC:123 ');
    await submit.click();
    await page.getByTestId('channels-syncing').waitFor();
    expect(await named(page, 'add_channel')).toEqual([{ channel: 'qqbot', flags: ['--token', '102400:AbC:123'] }]);
    expect(await named(page, 'install_channel_plugin')).toEqual([]);
    expect(await page.getByTestId('add-channel-dialog').count()).toBe(0);
    const before = (await named(page, 'list_channels')).length;

    // The toaster shows on the next tick of the (stopped) clock.
    await page.clock.runFor(2000);
    await page.getByText('已成功添加 QQ 机器人').waitFor();
    await expect.poll(async () => (await named(page, 'list_channels')).length).toBe(before + 1);
    await setAnswer(page, 'list_channels', [{ id: 'qqbot', status: 'running', account: 'default' }]);
    await page.clock.runFor(2000);
    await page.getByTestId('channel-card').waitFor();
    expect(await page.getByTestId('channels-syncing').count()).toBe(0);
    expect(await named(page, 'list_channels')).toHaveLength(before + 2);
  });

  it('asks 8 times 2 s apart, then loads the list again', async () => {
    const page = await open({}, { fakeClock: true });
    await choose(page, 'qqbot');
    await page.locator('input[name=appId]').fill('1');
    await page.locator('input[name=appSecret]').fill('2');
    await page.getByTestId('channel-add-submit').click();
    await page.getByTestId('channels-syncing').waitFor();
    await setAnswer(page, 'list_channels', { reject: 'busy' });
    const count = async () => (await named(page, 'list_channels')).length;
    const before = await count();
    for (let i = 1; i <= 7; i++) {
      await page.clock.runFor(1999);
      expect(await count()).toBe(before + i - 1);
      await page.clock.runFor(1);
      await expect.poll(count).toBe(before + i);
    }
    await setAnswer(page, 'list_channels', [{ id: 'other', status: 'running' }]);
    await page.clock.runFor(2000);
    // The eighth try, then the reload.
    await expect.poll(count).toBe(before + 9);
    await page.getByTestId('channel-card').waitFor();
    expect(await page.getByTestId('channels-syncing').count()).toBe(0);
    await page.clock.runFor(10_000);
    expect(await count()).toBe(before + 9);
  });

  it.each([
    ['lacks', { plugins: [{ id: 'other' }] }, true],
    ['has', { plugins: [{ id: 'tidewick-weixin' }] }, false],
    ['cannot list', { reject: 'boom' }, true],
  ])('WeChat: installs the plug-in only when the list %s it, enables it and opens the login terminal', async (_n, plugins, installs) => {
    const page = await open({ list_plugins: plugins }, { fakeClock: true });
    await choose(page, 'wechatbot');
    expect(await page.getByTestId('channel-form').textContent()).toContain('@tencent-weixin/tidewick-weixin');
    await page.getByTestId('channel-add-submit').click();
    await page.getByTestId('channels-syncing').waitFor();
    expect(await named(page, 'install_channel_plugin')).toEqual(
      installs ? [{ package: '@tencent-weixin/tidewick-weixin' }] : [],
    );
    const order = (await calls(page))
      .map((c) => c.cmd)
      .filter((c) => ['install_channel_plugin', 'enable_channel_plugin', 'write_channel_config', 'launch_channel_login'].includes(c));
    expect(order).toEqual([...(installs ? ['install_channel_plugin'] : []), 'enable_channel_plugin', 'launch_channel_login']);
    expect(await named(page, 'enable_channel_plugin')).toEqual([{ id: 'tidewick-weixin' }]);
    expect(await named(page, 'launch_channel_login')).toEqual([{ channel: 'tidewick-weixin' }]);
    // The platform lists the new channel under the plug-in's name.
    await setAnswer(page, 'list_channels', [{ id: 'tidewick-weixin', status: 'connected' }]);
    await page.clock.runFor(2000);
    await page.getByText('登录终端已打开，请在终端窗口中完成认证').waitFor();
    await page.locator('[data-channel=tidewick-weixin]').waitFor();
    expect(await page.getByTestId('channels-syncing').count()).toBe(0);
  });

  it('stays open with the values when the plug-in install fails, and adds nothing', async () => {
    const page = await open({ install_channel_plugin: { reject: 'npm ERR! 404' } });
    await choose(page, 'feishu');
    await page.locator('input[name=appId]').fill('cli_a1');
    await page.locator('input[name=appSecret]').fill('sec');
    await page.getByTestId('channel-add-submit').click();
    await page.getByText('插件安装失败: npm ERR! 404').waitFor();
    expect(await named(page, 'write_channel_config')).toEqual([]);
    expect(await page.locator('input[name=appId]').inputValue()).toBe('cli_a1');
    await expect.poll(() => page.getByTestId('channel-add-submit').isEnabled()).toBe(true);
  });

  it('writes the feishu configuration after installing its plug-in', async () => {
    const page = await open();
    await choose(page, 'feishu');
    await page.locator('input[name=appId]').fill('cli_a1');
    await page.locator('input[name=appSecret]').fill('sec');
    await page.getByTestId('channel-add-submit').click();
    await page.getByText('已成功添加 飞书机器人').waitFor();
    expect(await named(page, 'install_channel_plugin')).toEqual([{ package: '@tidewick/feishu' }]);
    expect(await named(page, 'write_channel_config')).toEqual([
      { channel: 'feishu', config: { enabled: true, accounts: { default: { appId: 'cli_a1', appSecret: 'sec' } } } },
    ]);
  });

  it('shows the failure of an add and keeps the dialog open', async () => {
    const page = await open({ add_channel: { reject: 'invalid token' } });
    await choose(page, 'qqbot');
    await page.locator('input[name=appId]').fill('1');
    await page.locator('input[name=appSecret]').fill('2');
    await page.getByTestId('channel-add-submit').click();
    await page.getByText('添加失败: invalid token').waitFor();
    expect(await page.getByTestId('channel-form').count()).toBe(1);
    expect(await page.getByTestId('channels-syncing').count()).toBe(0);
  });

  it.each([
    ['the same version', 'tidewick 2026.3.1 (abc123)', null],
    ['a later one', 'v2026.10.0', null],
    ['an earlier one', 'tidewick 2026.2.9', '@tidewick/feishu-next'],
    ['no version output', { reject: 'not deployed' }, '@tidewick/feishu-next'],
  ])('follows a remote builtinSince with %s', async (_n, version, installed) => {
    const page = await open(
      { get_tidewick_version: version },
      { remoteConfig: { deploy: { plugins: { feishu: { package: '@tidewick/feishu-next', pluginId: 'feishu', builtinSince: '2026.3.1' } } } } },
    );
    await choose(page, 'feishu');
    await page.locator('input[name=appId]').fill('a');
    await page.locator('input[name=appSecret]').fill('b');
    await page.getByTestId('channel-add-submit').click();
    await page.getByText('已成功添加 飞书机器人').waitFor();
    expect(await named(page, 'install_channel_plugin')).toEqual(installed ? [{ package: installed }] : []);
  });
});
