// The deploy wizard in Chromium against a fake bridge: the disk limit, the
// install path's form, the download roads and their fallbacks, progress,
// cancel, the configuration step and the health check's skip.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { callsOf as named, commandNames as names, countOf, emit, outputFile, pageSuite, seedStorage, type Answers } from './harness';

const suite = pageSuite();

const GIB = 1024 ** 3;
const INSTALL = '/home/u/kzqtidewick';
const SHA_NODE = 'a'.repeat(64);
const MANIFEST = {
  node: {
    version: '22.24.0',
    packages: { 'linux-x64': { url: 'node/v22.24.0/node-v22.24.0-linux-x64.tar.gz', size: 40_000_000, sha256: SHA_NODE } },
  },
  tidewick_with_deps: { version: '2026.1.2', packages: { 'linux-x64': { url: 'tidewick/snap-linux-x64.tar.zst', size: 1, sha256: 'b'.repeat(64) } } },
};

const selection = (sourceType: string, url: string, speedKbps: number, eventId: number) => ({
  url,
  sampleUrl: `${url}/sample`,
  eventId,
  sourceType,
  latencyMs: 20,
  speedKbps,
  npmrcWritten: sourceType === 'npm',
  probed: [{ url, sampleUrl: `${url}/sample`, reachable: true, latencyMs: 20, speedKbps }],
});

const dep = (installed: boolean, meets: boolean) => ({ installed, version: installed ? 'v22.24.0' : null, meets_requirement: meets });

// Answers given in turn (the last one repeats), or held until released.
type Scripted = Record<string, unknown[] | 'deferred'>;

function scripted(script: Scripted) {
  return async (page: Page) => {
    await page.addInitScript((s: Scripted) => {
      const w = window as unknown as { __answers: Record<string, unknown>; __release: Record<string, (v: unknown) => void> };
      w.__release = {};
      for (const [cmd, plan] of Object.entries(s)) {
        let turn = 0;
        Object.defineProperty(w.__answers, cmd, {
          configurable: true,
          enumerable: true,
          get() {
            if (plan === 'deferred') return new Promise((resolve) => (w.__release[cmd] = resolve));
            const value = plan[Math.min(turn, plan.length - 1)];
            turn++;
            return value;
          },
        });
      }
    }, script);
  };
}

interface Setup {
  answers?: Answers;
  script?: Scripted;
  freeBytes?: number;
  fakeClock?: boolean;
}

function baseAnswers(freeBytes: number): Answers {
  return {
    get_disk_info: JSON.stringify([{ mount_point: '/', total_bytes: 100 * GIB, free_bytes: freeBytes }]),
    get_home_dir: '/home/u',
    detect_platform: { os: 'linux', arch: 'x64', os_version: '12' },
    get_platform_key: 'linux-x64',
    get_system_resources: { memory_total_bytes: 8 * GIB },
    fetch_cdn_manifest: JSON.stringify(MANIFEST),
    test_network_speed: { reachable: true, speed_kbps: 4000, latency_ms: 5 },
    reset_file_download_cancel: null,
    download_to_file: null,
    cancel_file_download: null,
    silent_install_node: { success: true, path: `${INSTALL}/tools/node-v22.24.0-linux-x64/bin/node`, error: null },
    reset_npm_install_cancel: null,
    install_tidewick_via_npm_progress: { success: true, path: `${INSTALL}/tools/tidewick/lib/node_modules/tidewick/tidewick.mjs`, error: null },
    install_member_deps_snapshot: { success: true, path: `${INSTALL}/tools/tidewick/snap/tidewick.mjs`, error: null },
    ensure_path_env: null,
    save_install_path: null,
    get_config_gateway_port: 18789,
    check_port_available: { available: true, suggested_port: 18789 },
    verify_api_key: null,
    run_onboard: null,
    write_provider_config_direct: null,
    update_default_model: null,
    update_model_advanced_settings: null,
    update_gateway_port: null,
    is_skip_doctor_fix: false,
    run_doctor_fix: null,
    check_gateway_status: { running: false, port: 18789 },
    start_gateway: null,
    restart_gateway: null,
    run_doctor: { checks: [] },
    setup_shell_integration: null,
    get_app_version: '1.5.2',
  };
}

async function open(setup: Setup = {}) {
  const script: Scripted = {
    check_dependency: [dep(true, true), dep(true, true)],
    select_best_deploy_source: [
      selection('node', 'https://mirror.example/dist', 2000, 207),
      selection('npm', 'https://registry.example', 2000, 221),
    ],
    ...setup.script,
  };
  const page = await suite.open('#/deploy', { ...baseAnswers(setup.freeBytes ?? 50 * GIB), ...setup.answers }, {
    fakeClock: setup.fakeClock,
    prepare: async (p) => {
      await scripted(script)(p);
      // The deploy tour over the provider field has tests of its own.
      await seedStorage({ ai_feature_tour_state: JSON.stringify({ deployTourShown: true }) })(p);
    },
  });
  await page.getByTestId('deploy-page').waitFor();
  await expect.poll(() => page.getByTestId('install-path').inputValue()).toBe(INSTALL);
  return page;
}

const stepStatus = (page: Page, step: number) => page.getByTestId(`step-${step}`).getAttribute('data-status');
const deployState = (page: Page) => page.getByTestId('deploy-page').getAttribute('data-state');

// Starts and goes on past the pause after the environment check.
async function startAndContinue(page: Page) {
  await page.getByTestId('deploy-start').click();
  await page.getByTestId('deploy-next').click();
}

async function reachConfigStep(page: Page) {
  await startAndContinue(page);
  await page.getByTestId('config-step').waitFor();
}

describe('start and the install path', () => {
  it.each([
    ['exactly 2 GiB free starts', 2 * GIB, true],
    ['one byte less refuses', 2 * GIB - 1, false],
  ])('%s', async (_name, free, starts) => {
    const page = await open({ freeBytes: free });
    // The platform's update check at start-up asks once on its own.
    await expect.poll(() => countOf(page, 'is_tidewick_deployed')).toBe(1);
    await page.getByTestId('deploy-start').click();
    if (starts) {
      await expect.poll(() => deployState(page)).toBe('running');
      await expect.poll(() => countOf(page, 'is_tidewick_deployed')).toBe(2);
    } else {
      await expect.poll(() => page.getByTestId('disk-error').textContent()).toBe('磁盘剩余空间不足！需要至少 2.0 GB，当前仅剩 2.0 GB。');
      await page.waitForTimeout(200);
      expect(await deployState(page)).toBe('idle');
      expect(await countOf(page, 'is_tidewick_deployed')).toBe(1);
      await page.screenshot({ path: outputFile('deploy-idle-disk-error.png') });
    }
  });

  it('normalises the path when the field loses focus', async () => {
    const page = await open();
    const field = page.getByTestId('install-path');
    for (const [typed, shown] of [
      ['/opt/apps/', '/opt/apps/kzqtidewick'],
      ['/opt/kzqtidewick/', '/opt/kzqtidewick'],
      ['D:\\apps\\', 'D:\\apps\\kzqtidewick'],
      ['D:\\kzqtidewick\\', 'D:\\kzqtidewick'],
    ]) {
      await field.fill(typed);
      await page.getByTestId('disk-line').click();
      expect(await field.inputValue()).toBe(shown);
    }
  });
});

describe('timing', () => {
  it('walks the step icons while idle and keeps the clean-up panel two seconds', async () => {
    const page = await open({
      fakeClock: true,
      answers: { is_tidewick_deployed: true },
      script: { cleanup_tidewick: 'deferred' },
    });
    // The page may have started anywhere within a turn of the walk.
    const lit = async () => {
      const marks = await page.$$eval('[data-testid^=step-]', (e) => e.map((x) => x.getAttribute('data-lit') ?? ''));
      const at = marks.findIndex((m) => m !== '');
      return { at, arrow: at >= 0 && marks[at] === 'icon arrow', others: marks.filter((m) => m !== '').length };
    };
    await page.clock.runFor(1200);
    const first = await lit();
    expect(first.others).toBe(1);
    await page.clock.runFor(1200);
    expect(await lit()).toEqual({ at: (first.at + 1) % 6, arrow: first.arrow, others: 1 });
    await page.clock.runFor(600);
    expect(await lit()).toEqual({ at: first.arrow ? (first.at + 2) % 6 : (first.at + 1) % 6, arrow: !first.arrow, others: 1 });
    await page.clock.runFor(600 + 1200 * 4);
    expect((await lit()).at).toBe(first.at);

    await page.getByTestId('deploy-start').click();
    await expect.poll(() => page.getByTestId('cleanup-status').textContent()).toBe('正在卸载清理旧版 Tidewick，请稍候...');
    await page.evaluate(() =>
      (window as unknown as { __release: Record<string, (v: unknown) => void> }).__release.cleanup_tidewick({ success: false, total_cleaned: 1, error: 'busy' }),
    );
    await expect.poll(() => page.getByTestId('cleanup-status').textContent()).toBe('部分清理失败，将继续部署...');
    await page.clock.runFor(1900);
    expect(await page.getByTestId('cleanup-panel').count()).toBe(1);
    expect((await names(page)).filter((c) => c === 'check_dependency')).toHaveLength(0);
    await page.clock.runFor(200);
    await expect.poll(() => page.getByTestId('cleanup-panel').count()).toBe(0);
    await page.getByTestId('deploy-next').waitFor();
  });
});

// The walk is the wizard's only motion while it waits: each turn is one
// drawn change (no eased transition repainting for half a second), and it
// rests while the window is hidden to the tray or minimised.
it('draws the walk in single changes and rests it while the window is hidden', async () => {
  const page = await open({ fakeClock: true });
  const lit = () => page.$$eval('[data-testid^=step-]', (e) => e.map((x) => x.getAttribute('data-lit') ?? '').join('|'));
  const setHidden = (hidden: boolean) =>
    page.evaluate((h) => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
  await page.clock.runFor(1200);
  await page.clock.runFor(600);
  expect(await page.evaluate(() => document.getAnimations().map((a) => a.constructor.name))).toEqual([]);

  const before = await lit();
  await setHidden(true);
  await page.clock.runFor(10_000);
  expect(await lit()).toBe(before);
  await setHidden(false);
  await page.clock.runFor(1200);
  expect(await lit()).not.toBe(before);
});

describe('the run', () => {
  it('runs all six steps with an installed Node.js and platform, and cleans up an old installation first', async () => {
    const page = await open({
      answers: { is_tidewick_deployed: true, cleanup_tidewick: { success: true, total_cleaned: 3, error: null } },
      script: { check_dependency: [dep(true, true), dep(true, true)] },
    });
    await page.getByTestId('deploy-start').click();
    await expect.poll(() => page.getByTestId('cleanup-status').textContent()).toBe('清理完成！共清理 3 项');
    await page.getByTestId('deploy-next').click();
    await page.getByTestId('config-step').waitFor();
    await page.screenshot({ path: outputFile('deploy-config-step.png') });
    const list = await names(page);
    expect(list).not.toContain('download_to_file');
    expect(list).not.toContain('silent_install_node');
    expect(list).not.toContain('ensure_path_env');
    expect(await named(page, 'save_install_path')).toEqual([{ installPath: INSTALL }]);
    expect(await named(page, 'select_best_deploy_source')).toHaveLength(2);

    await page.getByTestId('provider-button').click();
    await page.getByTestId('provider-deepseek').click();
    await page.getByTestId('api-key').fill('sk-test');
    await page.getByTestId('config-confirm').click();
    await page.getByTestId('success-panel').waitFor();
    expect(await named(page, 'setup_shell_integration')).toEqual([{ enable: true }]);
    expect(await page.getByTestId('overall-progress').getAttribute('data-percent')).toBe('100');
    await page.screenshot({ path: outputFile('deploy-success.png') });
  });

  it.each([
    ['a mirror failure retries from the CDN with its digest', true, [{ reject: 'HTTP 503' }, null], 'config'],
    ['a second failure fails the download step', true, [{ reject: 'HTTP 503' }, { reject: 'HTTP 502' }], 'failed'],
    ['with the CDN unreachable the first failure fails the step', false, [{ reject: 'HTTP 503' }, null], 'failed'],
  ])('%s', async (_name, cdnReachable, downloads, outcome) => {
    const page = await open({
      answers: { test_network_speed: { reachable: cdnReachable, speed_kbps: cdnReachable ? 4000 : 0, latency_ms: 5 } },
      script: { check_dependency: [dep(false, false), dep(true, true)], download_to_file: downloads },
    });
    await startAndContinue(page);
    if (outcome === 'config') await page.getByTestId('config-step').waitFor();
    else await page.getByTestId('failure-dialog').waitFor();
    const downloadsMade = await named(page, 'download_to_file');
    const dest = `${INSTALL}/downloads/node-v22.24.0.tar.gz`;
    const mirror = { url: 'https://mirror.example/dist/v22.24.0/node-v22.24.0-linux-x64.tar.gz', destPath: dest, sha256: SHA_NODE, step: 2 };
    const cdn = { url: 'https://cdn.kzqtidewick.com/ziruza/kzqtidewick/node/v22.24.0/node-v22.24.0-linux-x64.tar.gz', destPath: dest, sha256: SHA_NODE, step: 2 };
    expect(downloadsMade).toEqual(cdnReachable ? [mirror, cdn] : [mirror]);
    if (outcome === 'failed') {
      expect(await stepStatus(page, 2)).toBe('failed');
      expect(await names(page)).not.toContain('silent_install_node');
    } else {
      expect(await named(page, 'silent_install_node')).toEqual([{ archivePath: dest, installDir: `${INSTALL}/tools` }]);
      expect(await named(page, 'ensure_path_env')).toEqual([{ dir: `${INSTALL}/tools/node-v22.24.0-linux-x64/bin` }]);
    }
  });

  it('fails the install step when the Node.js install answers without success', async () => {
    const page = await open({
      answers: { silent_install_node: { success: false, path: '', error: 'archive damaged' } },
      script: { check_dependency: [dep(false, false), dep(true, true)] },
    });
    await startAndContinue(page);
    await page.getByTestId('failure-dialog').waitFor();
    expect(await stepStatus(page, 3)).toBe('failed');
    expect(await names(page)).not.toContain('save_install_path');
  });

  it.each([
    ['an npm install cancelled with the CDN reachable falls back to the snapshot', 2000, 4000, { reject: 'npm install cancelled' }, ['npm', 'snapshot']],
    ['a slow public registry against a fast CDN installs the snapshot first', 900, 2000, null, ['snapshot']],
    ['a public registry at 1,900 KB/s never prefers the CDN', 1900, 100000, null, ['npm']],
  ])('%s', async (_name, npmKbps, cdnKbps, npmAnswer, expected) => {
    const page = await open({
      answers: {
        test_network_speed: { reachable: true, speed_kbps: cdnKbps, latency_ms: 5 },
        install_tidewick_via_npm_progress: npmAnswer ?? { success: true, path: '/p/tidewick.mjs', error: null },
      },
      script: {
        check_dependency: [dep(true, true), dep(false, false)],
        select_best_deploy_source: [
          selection('node', 'https://mirror.example/dist', 2000, 207),
          selection('npm', 'https://registry.example', npmKbps, 221),
        ],
      },
    });
    await reachConfigStep(page);
    const order = (await names(page)).filter((c) => c === 'install_tidewick_via_npm_progress' || c === 'install_member_deps_snapshot');
    expect(order.map((c) => (c === 'install_member_deps_snapshot' ? 'snapshot' : 'npm'))).toEqual(expected);
    if (expected.includes('snapshot'))
      expect(await named(page, 'install_member_deps_snapshot')).toEqual([{ manifestJson: JSON.stringify(MANIFEST), installDir: INSTALL }]);
    if (expected.includes('npm'))
      expect((await named(page, 'install_tidewick_via_npm_progress'))[0]).toEqual({
        installDir: `${INSTALL}/tools/tidewick`,
        nodePath: '',
        version: '2026.1.2',
        registry: 'https://registry.example',
      });
  });

  it('shows download progress against the byte base and moves the overall bar', async () => {
    const page = await open({
      answers: { download_to_file: 'hang' },
      script: { check_dependency: [dep(false, false), dep(true, true)] },
    });
    await startAndContinue(page);
    await expect.poll(() => names(page)).toContain('download_to_file');
    await emit(page, 'deploy:progress', { step: 2, percent: 40, speed_kbps: 2560 });
    await expect.poll(() => page.getByTestId('download-progress').getAttribute('data-percent')).toBe('40');
    expect(Number(await page.getByTestId('overall-progress').getAttribute('data-percent'))).toBeCloseTo(23.338, 6);
    expect(await page.getByTestId('overall-progress').textContent()).toBe('23%');
    expect(await page.getByTestId('download-speed').textContent()).toBe('实时速率: 2.50 MB/s');
    // Never lowered while the run lasts.
    await emit(page, 'deploy:progress', { step: 2, percent: 10, speed_kbps: 100 });
    await page.waitForTimeout(100);
    expect(await page.getByTestId('download-progress').getAttribute('data-percent')).toBe('40');
    await page.screenshot({ path: outputFile('deploy-download.png') });
  });

  it('cancels in the download step: the download is stopped and nothing later starts', async () => {
    const page = await open({
      answers: { download_to_file: 'hang' },
      script: { check_dependency: [dep(false, false), dep(true, true)] },
    });
    await startAndContinue(page);
    await expect.poll(() => names(page)).toContain('download_to_file');
    await page.getByTestId('deploy-cancel').click();
    await page.waitForFunction(() => window.location.hash === '#/');
    expect(await names(page)).toContain('cancel_file_download');
    await page.waitForTimeout(300);
    expect(await names(page)).not.toContain('silent_install_node');
  });

  it('skipping the health check runs the completion once and ignores the late Gateway start', async () => {
    const page = await open({ script: { start_gateway: 'deferred' } });
    await reachConfigStep(page);
    await page.getByTestId('provider-button').click();
    await page.getByTestId('provider-deepseek').click();
    await page.getByTestId('api-key').fill('sk-test');
    await page.getByTestId('config-confirm').click();
    await expect.poll(() => names(page)).toContain('start_gateway');
    await page.getByTestId('health-skip').click();
    await page.getByTestId('success-panel').waitFor();
    await page.evaluate(() => (window as unknown as { __release: Record<string, (v: unknown) => void> }).__release.start_gateway(null));
    await page.waitForTimeout(300);
    const list = await names(page);
    expect(list.filter((c) => c === 'setup_shell_integration')).toHaveLength(1);
    expect(list.filter((c) => c === 'check_gateway_status')).toHaveLength(1);
    expect(list).not.toContain('run_doctor');
    expect(await stepStatus(page, 5)).toBe('success');
  });
});

describe('configuration step', () => {
  async function chooseDeepseek(page: Page, key = 'sk-test') {
    await page.getByTestId('provider-button').click();
    await page.getByTestId('provider-deepseek').click();
    await page.getByTestId('api-key').fill(key);
  }

  it.each([
    ['HTTP 401: invalid key', '401: API Key 无效或已过期', 'invalid key'],
    ['HTTP 418: teapot', '418: 请求失败', 'teapot'],
  ])('keeps the step on a rejected key (%s)', async (error, message, detail) => {
    const page = await open({ answers: { verify_api_key: { reject: error } } });
    await reachConfigStep(page);
    await chooseDeepseek(page);
    await page.getByTestId('config-confirm').click();
    await expect.poll(() => page.getByTestId('config-error').textContent()).toContain(message);
    expect(await page.getByTestId('config-error').textContent()).toContain(detail);
    expect(await names(page)).not.toContain('run_onboard');
    expect(await stepStatus(page, 4)).toBe('running');
  });

  it('writes the provider through onboarding with the catalogue default model, and goes on after an onboarding failure', async () => {
    const page = await open({ answers: { run_onboard: { reject: 'onboard failed' } } });
    await reachConfigStep(page);
    await chooseDeepseek(page);
    await page.getByTestId('config-confirm').click();
    await page.getByTestId('health-panel').or(page.getByTestId('success-panel')).waitFor();
    expect(await named(page, 'verify_api_key')).toEqual([{ baseUrl: 'https://api.deepseek.com', apiKey: 'sk-test', modelId: '' }]);
    expect(await named(page, 'run_onboard')).toEqual([
      {
        authChoice: 'deepseek-api-key',
        apiKey: 'sk-test',
        baseUrl: 'https://api.deepseek.com',
        modelId: null,
        compatibility: 'openai',
        port: 18789,
        installDaemon: true,
        tidewickBin: null,
        cliFlag: '--deepseek-api-key',
      },
    ]);
    // The write failed: the default model is not set, the port still is.
    expect(await names(page)).not.toContain('update_default_model');
    expect(await named(page, 'update_gateway_port')).toEqual([{ port: 18789 }]);
  });

  it('sets the catalogue default as the bare model id after a successful write', async () => {
    const page = await open();
    await reachConfigStep(page);
    await chooseDeepseek(page);
    await page.getByTestId('config-confirm').click();
    await expect.poll(() => named(page, 'update_default_model')).toEqual([{ providerKey: 'deepseek', modelId: 'deepseek-chat' }]);
  });

  it('runs a command-line method without a key field or key check', async () => {
    const page = await open();
    await reachConfigStep(page);
    await page.getByTestId('provider-button').click();
    await page.getByTestId('provider-anthropic').click();
    await page.getByTestId('auth-anthropic-cli').click();
    expect(await page.getByTestId('api-key').count()).toBe(0);
    expect(await page.getByTestId('command-notice').textContent()).toContain('tidewick onboard --auth-choice anthropic-cli');
    await page.getByTestId('config-confirm').click();
    await expect.poll(() => named(page, 'run_onboard')).toHaveLength(1);
    expect((await named(page, 'run_onboard'))[0]).toMatchObject({ authChoice: 'anthropic-cli', apiKey: null, cliFlag: null });
    expect(await names(page)).not.toContain('verify_api_key');
  });

  it('writes the Foundry key directly once both of its fields are filled', async () => {
    const page = await open();
    await reachConfigStep(page);
    await page.getByTestId('provider-button').click();
    await page.getByTestId('provider-search').fill('foundry');
    await page.getByTestId('provider-microsoft-foundry').click();
    await page.getByTestId('auth-microsoft-foundry-apikey').click();
    await page.getByTestId('api-key').fill('az-key');
    const confirm = page.getByTestId('config-confirm');
    await page.getByTestId('extra-endpoint').fill('https://res.openai.azure.com/');
    expect(await confirm.isDisabled()).toBe(true);
    await page.getByTestId('extra-modelName').fill('gpt-4o');
    expect(await confirm.isDisabled()).toBe(false);
    await confirm.click();
    await expect.poll(() => named(page, 'write_provider_config_direct')).toEqual([
      { providerKey: 'microsoft-foundry', apiKey: 'az-key', endpoint: 'https://res.openai.azure.com/', modelId: 'gpt-4o', port: 18789 },
    ]);
    expect(await names(page)).not.toContain('run_onboard');
  });

  it('keeps the built-in platform unconfirmable while logged out and shows the login notice', async () => {
    const page = await open();
    await reachConfigStep(page);
    expect(await page.getByTestId('provider-button').textContent()).toContain('内置 AI 平台');
    await page.getByTestId('platform-need-login').waitFor();
    expect(await page.getByTestId('config-confirm').isDisabled()).toBe(true);
    expect(await names(page)).not.toContain('platform_auto_configure');
  });

  it('checks a port field holding no number as 18789 and follows a suggested port', async () => {
    const page = await open({ answers: { check_port_available: { available: false, suggested_port: 18790 } } });
    await reachConfigStep(page);
    expect(await page.getByTestId('gateway-port-label').textContent()).toBe('Gateway 端口');
    const port = page.getByTestId('gateway-port');
    await port.fill('');
    await expect.poll(() => port.inputValue()).toBe('18790');
    const checks = await named(page, 'check_port_available');
    expect(checks[checks.length - 1]).toEqual({ port: 18789 });
    expect(await page.getByTestId('port-note').textContent()).toBe('⚠️ 已切换 18790');
  });
});
