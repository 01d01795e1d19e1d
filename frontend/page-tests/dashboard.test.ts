// The dashboard in Chromium against a fake bridge and a fake clock: the entry
// decision, the automatic start, the periodic timers, the service buttons and
// the chat window.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { calls, callsOf as named, callTimes, countOf as count, outputFile, pageSuite, setAnswer, toasts, type Answers } from './harness';

const suite = pageSuite();

const RESOURCES = {
  cpu_usage: 12.34,
  memory_used_bytes: 1536,
  memory_total_bytes: 8 * 1024 ** 3,
  disk_used_bytes: 0,
  disk_total_bytes: 512 * 1024 ** 3,
};
const RUNNING = { running: true, http_ok: true, port: 18789, pid: 42, uptime_seconds: 90061 };
const STOPPED = { running: false, http_ok: false, port: 18789, pid: null, uptime_seconds: null };

const DEPLOYED: Answers = {
  is_tidewick_deployed: true,
  check_gateway_status: RUNNING,
  get_system_resources: RESOURCES,
  get_tidewick_version: '2026.3.1',
  get_config_gateway_port: 18789,
  get_install_path: '/home/u/kzqtidewick',
  get_home_dir: '/home/u',
  start_gateway: null,
  stop_gateway: null,
  restart_gateway: null,
};

async function open(answers: Answers, fakeClock = true, console: string[] = []) {
  const page = await suite.open('#/dashboard', { ...DEPLOYED, ...answers }, { fakeClock });
  page.on('console', (m) => console.push(m.text()));
  await page.getByTestId('dashboard').waitFor();
  return page;
}

const status = (page: Page) => page.getByTestId('dashboard-status').getAttribute('data-status');

// The dashboard is left open for hours: what moves on it while the Gateway
// runs changes in held steps set by a timer (two drawn frames in 3 s), with
// no CSS animation resolved every frame in between.
it('pulses the running dot in two held steps a cycle', async () => {
  const page = await open({});
  await expect.poll(() => status(page)).toBe('running');
  const dot = page.getByTestId('status-dot');
  const looks: string[] = [];
  for (let i = 0; i < 16; i++) {
    looks.push(await dot.evaluate((e) => (e as HTMLElement).style.opacity));
    await page.clock.runFor(500);
  }
  expect(new Set(looks)).toEqual(new Set(['1', '0.45']));
  // Each look holds 1.5 s: three samples 0.5 s apart, between the changes.
  const runs = looks.reduce<number[]>((r, l, i) => (i > 0 && l === looks[i - 1] ? [...r.slice(0, -1), r[r.length - 1] + 1] : [...r, 1]), []);
  expect(runs.length).toBeGreaterThanOrEqual(5);
  for (const run of runs.slice(1, -1)) expect(run).toBe(3);
  expect(await page.evaluate(() => document.getAnimations().length)).toBe(0);
});

describe('dashboard entry', () => {
  it('finds the platform not deployed: stopped, no automatic start, version not installed', async () => {
    const page = await open({ is_tidewick_deployed: false, get_tidewick_version: { reject: 'no cli' } });
    await expect.poll(() => status(page)).toBe('stopped');
    await expect.poll(() => page.getByTestId('version').textContent()).toBe('未安装');
    await page.clock.runFor(12_000);
    expect(await count(page, 'start_gateway')).toBe(0);
    expect(await page.getByTestId('uptime').textContent()).toBe('-');
    expect(await page.getByTestId('gateway-start').isVisible()).toBe(true);
  });

  it('finds the Gateway running: no automatic start, uptime, version and resources shown', async () => {
    const page = await open({});
    await expect.poll(() => status(page)).toBe('running');
    await expect.poll(() => page.getByTestId('uptime').textContent()).toBe('1天 1小时');
    expect(await page.getByTestId('version').textContent()).toBe('2026.3.1');
    expect(await page.getByTestId('resource-cpu-text').textContent()).toBe('12.3%');
    expect(await page.getByTestId('resource-memory-text').textContent()).toBe('1.5 KB / 8 GB');
    expect(await page.getByTestId('resource-disk-text').textContent()).toBe('0 B / 512 GB');
    expect(await page.getByTestId('dashboard-status').textContent()).toContain('Tidewick 运行中');
    expect(await count(page, 'start_gateway')).toBe(0);
    expect(await count(page, 'get_config_gateway_port')).toBeGreaterThan(0);
  });

  it('shows "--" for resources until the first reading arrives', async () => {
    const page = await open({ get_system_resources: 'hang' });
    await page.getByTestId('resource-memory').waitFor();
    expect(await page.getByTestId('resource-memory-text').textContent()).toBe('--');
    expect(await page.getByTestId('resource-cpu-text').textContent()).toBe('--');
  });
});

describe('automatic start', () => {
  it('tries three times 3 s apart, shows the attempt, then fails with a retry that tries three times again', async () => {
    const page = await open({ check_gateway_status: STOPPED, start_gateway: { reject: 'port 18789 busy' } });
    await expect.poll(() => count(page, 'start_gateway')).toBe(1);
    const banner = page.getByTestId('auto-start-banner');
    await expect.poll(() => banner.textContent()).toContain('正在启动 Tidewick 服务（第 1/3 次尝试）');
    await expect.poll(() => banner.textContent()).toContain('port 18789 busy');
    await page.clock.runFor(2_900);
    expect(await count(page, 'start_gateway')).toBe(1);
    await page.clock.runFor(100);
    await expect.poll(() => count(page, 'start_gateway')).toBe(2);
    await expect.poll(() => banner.textContent()).toContain('第 2/3 次尝试');
    await page.clock.runFor(3_000);
    await expect.poll(() => count(page, 'start_gateway')).toBe(3);
    await page.getByTestId('auto-start-failed').waitFor();
    expect(await page.getByTestId('auto-start-failed').textContent()).toContain('Tidewick 服务启动失败（已重试 3 次）');
    expect(await status(page)).toBe('stopped');
    const times = await callTimes(page, 'start_gateway');
    expect([times[1] - times[0], times[2] - times[1]]).toEqual([3000, 3000]);
    expect((await named(page, 'start_gateway'))[0]).toEqual({ tidewickBin: null, silent: true });
    // No fourth attempt later.
    await page.clock.runFor(20_000);
    expect(await count(page, 'start_gateway')).toBe(3);

    await page.getByTestId('retry-start').click();
    await expect.poll(() => count(page, 'start_gateway')).toBe(4);
    await page.clock.runFor(6_000);
    await expect.poll(() => count(page, 'start_gateway')).toBe(6);
    await page.getByTestId('auto-start-failed').waitFor();
  });

  it('counts a start whose status says not running as failed, and stops at the first success', async () => {
    const page = await open({ check_gateway_status: STOPPED });
    await expect.poll(() => page.getByTestId('auto-start-banner').textContent()).toContain('启动后状态检测为未运行');
    await setAnswer(page, 'check_gateway_status', RUNNING);
    await page.clock.runFor(3_000);
    await expect.poll(() => status(page)).toBe('running');
    expect(await count(page, 'start_gateway')).toBe(2);
    expect(await page.getByTestId('auto-start-banner').count()).toBe(0);
  });

  it('starts when the deployed check itself fails', async () => {
    const page = await open({ is_tidewick_deployed: { reject: 'io' } });
    await expect.poll(() => count(page, 'start_gateway')).toBe(1);
  });
});

describe('timers', () => {
  it('reads resources every 5 s and the status every 10 s, and stops both when the route is left', async () => {
    const page = await open({});
    await expect.poll(() => status(page)).toBe('running');
    const resourcesAtStart = await count(page, 'get_system_resources');
    const statusAtStart = await count(page, 'check_gateway_status');
    await page.clock.runFor(10_000);
    await expect.poll(() => count(page, 'get_system_resources')).toBe(resourcesAtStart + 2);
    await expect.poll(() => count(page, 'check_gateway_status')).toBe(statusAtStart + 1);
    const times = (await callTimes(page, 'get_system_resources')).slice(-2);
    expect(times[1] - times[0]).toBe(5000);

    // The periodic check follows the Gateway going down.
    await setAnswer(page, 'check_gateway_status', STOPPED);
    await page.clock.runFor(10_000);
    await expect.poll(() => status(page)).toBe('stopped');

    await page.evaluate(() => (window.location.hash = '#/settings'));
    await page.getByTestId('dashboard').waitFor({ state: 'detached' });
    const before = (await calls(page)).length;
    await page.clock.runFor(30_000);
    expect((await calls(page)).length).toBe(before);
  });

  it('rests both readings while the window is hidden; shown, the resources go on and the status is checked at once', async () => {
    const page = await open({});
    await expect.poll(() => status(page)).toBe('running');
    const setHidden = (hidden: boolean) =>
      page.evaluate((h) => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
        document.dispatchEvent(new Event('visibilitychange'));
      }, hidden);
    await page.clock.runFor(2_000);
    const reads = await count(page, 'get_system_resources');
    const checks = await count(page, 'check_gateway_status');
    await setHidden(true);
    await page.clock.runFor(30_000);
    expect(await count(page, 'get_system_resources')).toBe(reads);
    expect(await count(page, 'check_gateway_status')).toBe(checks);
    // Shown again, the Gateway may have stopped meanwhile: the status is
    // checked at once, then every 10 s; the 5 s count of the resources goes
    // on from where it rested (2 s in).
    await setAnswer(page, 'check_gateway_status', STOPPED);
    await setHidden(false);
    await expect.poll(() => count(page, 'check_gateway_status')).toBe(checks + 1);
    await expect.poll(() => status(page)).toBe('stopped');
    await page.clock.runFor(2_999);
    expect(await count(page, 'get_system_resources')).toBe(reads);
    await page.clock.runFor(1);
    await expect.poll(() => count(page, 'get_system_resources')).toBe(reads + 1);
    await page.clock.runFor(6_999);
    expect(await count(page, 'check_gateway_status')).toBe(checks + 1);
    await page.clock.runFor(1);
    await expect.poll(() => count(page, 'check_gateway_status')).toBe(checks + 2);
  });

  it('leaves the status stopped after a stop: the periodic check is skipped', async () => {
    const page = await open({});
    await expect.poll(() => status(page)).toBe('running');
    await page.getByTestId('gateway-stop').click();
    await expect.poll(() => status(page)).toBe('stopped');
    expect((await named(page, 'stop_gateway'))[0]).toEqual({ tidewickBin: null });
    const checks = await count(page, 'check_gateway_status');
    await page.clock.runFor(30_000);
    expect(await count(page, 'check_gateway_status')).toBe(checks);
    expect(await status(page)).toBe('stopped');

    // Starting again from the button clears the flag.
    await page.getByTestId('gateway-start').click();
    await expect.poll(() => status(page)).toBe('running');
    await page.clock.runFor(10_000);
    await expect.poll(() => count(page, 'check_gateway_status')).toBe(checks + 1);
  });
});

describe('service buttons', () => {
  it('restarts and reads the status afterwards; a failed restart takes the status from a check', async () => {
    const page = await open({});
    await expect.poll(() => status(page)).toBe('running');
    await page.getByTestId('gateway-restart').click();
    await expect.poll(() => count(page, 'restart_gateway')).toBe(1);
    await expect.poll(() => status(page)).toBe('running');

    await setAnswer(page, 'restart_gateway', { reject: 'restart failed' });
    await setAnswer(page, 'check_gateway_status', STOPPED);
    await page.getByTestId('gateway-restart').click();
    await expect.poll(() => status(page)).toBe('stopped');
    expect(await page.getByTestId('gateway-start').isEnabled()).toBe(true);
  });

  it('disables the start button while the automatic start is trying', async () => {
    const page = await open({ check_gateway_status: STOPPED, start_gateway: { reject: 'x' } });
    await page.getByTestId('auto-start-banner').waitFor();
    expect(await page.getByTestId('gateway-start').isDisabled()).toBe(true);
  });
});

describe('cards', () => {
  it('opens a terminal and the doctor in a terminal; a failure shows its text', async () => {
    const page = await open({
      open_terminal: { reject: 'no terminal program found' },
      open_terminal_with_command: null,
    });
    await page.getByTestId('card-terminal').click();
    await expect.poll(() => toasts(page)).toContain('no terminal program found');
    await page.getByTestId('card-doctor').click();
    await expect.poll(() => named(page, 'open_terminal_with_command')).toHaveLength(1);
    expect((await named(page, 'open_terminal_with_command'))[0]).toEqual({ command: 'tidewick doctor' });
  });
});

const CHAT_READY: Answers = {
  is_ai_auth_configured: true,
  get_configured_model: { providerKey: 'deepseek', baseUrl: 'https://api.deepseek.com', modelId: 'deepseek-chat', hasAuth: true },
  get_gateway_token: 'secret-gw-token-1234',
  'plugin:window|get_all_windows': ['main'],
  'plugin:webview|create_webview_window': null,
  'plugin:window|set_focus': null,
};

describe('open chat', () => {
  it('opens the chat window on the Gateway page with its token, then brings it to the front', async () => {
    const console: string[] = [];
    const page = await open({ ...CHAT_READY, get_config_gateway_port: 18800 }, true, console);
    await expect.poll(() => status(page)).toBe('running');
    await page.getByTestId('card-chat').click();
    await expect.poll(() => named(page, 'plugin:webview|create_webview_window')).toHaveLength(1);
    expect((await named(page, 'plugin:webview|create_webview_window'))[0]).toEqual({
      label: 'chat-window',
      url: 'http://127.0.0.1:18800/#token=secret-gw-token-1234',
      title: 'Tidewick Chat',
      width: 960,
      height: 720,
      center: true,
      resizable: true,
    });
    await setAnswer(page, 'plugin:window|get_all_windows', ['main', 'chat-window']);
    await page.getByTestId('card-chat').click();
    await expect.poll(() => named(page, 'plugin:window|set_focus')).toHaveLength(1);
    expect((await named(page, 'plugin:window|set_focus'))[0]).toEqual({ label: 'chat-window' });
    expect(await count(page, 'plugin:webview|create_webview_window')).toBe(1);
    expect(console.filter((line) => line.includes('secret-gw-token'))).toEqual([]);
  });

  it('opens without the token fragment when the token cannot be read', async () => {
    const page = await open({ ...CHAT_READY, get_gateway_token: { reject: 'no token' } });
    await expect.poll(() => status(page)).toBe('running');
    await page.getByTestId('card-chat').click();
    await expect.poll(() => named(page, 'plugin:webview|create_webview_window')).toHaveLength(1);
    expect((await named(page, 'plugin:webview|create_webview_window'))[0]).toMatchObject({
      url: 'http://127.0.0.1:18789',
    });
  });

  it.each([
    ['the Gateway stopped', { check_gateway_status: STOPPED, start_gateway: 'hang' }, 'Tidewick 服务未启动，请先启动服务后再打开聊天', 'home'],
    ['its page not answering', { check_gateway_status: { ...RUNNING, http_ok: false } }, 'Tidewick 服务正在启动中或繁忙，请稍后再试', 'home'],
    ['no AI provider set up', { is_ai_auth_configured: false }, '尚未配置 AI 模型', 'aimodel'],
    ['a model without a key', { get_configured_model: { providerKey: 'deepseek', hasAuth: false } }, '尚未配置 AI 模型', 'aimodel'],
    [
      'the built-in platform while logged out',
      { get_configured_model: { providerKey: 'builtin-platform', baseUrl: 'https://x/v1', modelId: 'm', hasAuth: true } },
      '请登录账号后使用内置平台服务',
      'home',
    ],
  ])('refuses with %s', async (_name, answers, text, tab) => {
    const page = await open({ ...CHAT_READY, ...answers });
    await page.getByTestId('card-chat').click();
    await expect.poll(() => toasts(page)).toContain(text);
    expect(await page.getByTestId('dashboard-body').getAttribute('data-tab')).toBe(tab);
    expect(await count(page, 'plugin:webview|create_webview_window')).toBe(0);
    await page.getByTestId('tab-home').click();
    expect(await page.getByTestId('card-chat').isEnabled()).toBe(true);
  });
});

describe('help tab', () => {
  it('opens the guide and the support channel', async () => {
    const page = await open({ 'plugin:shell|open': null });
    await page.getByTestId('tab-help').click();
    await page.getByTestId('help-tutorial').click();
    await page.getByTestId('help-contact').click();
    await expect.poll(() => named(page, 'plugin:shell|open')).toHaveLength(2);
    const opened = (await named(page, 'plugin:shell|open')).map((c) => c.path as string);
    expect(opened[0]).toMatch(/\/guide\.html$/);
    expect(opened[1]).toMatch(/^https:\/\//);
  });
});

describe('dashboard look', () => {
  it('is drawn with its cards and resources', async () => {
    const page = await open({}, false);
    await expect.poll(() => status(page)).toBe('running');
    await page.screenshot({ path: outputFile('dashboard-home.png') });
  });
});
