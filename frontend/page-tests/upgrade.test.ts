// The upgrade panels in Chromium against a fake bridge: the program's own
// update (error texts, skipped versions, the automatic-check switch, cancel)
// and the platform upgrade (download, both cancel forms, the switch to the
// CDN snapshot, success and failure).
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { callsOf as argsOf, commandNames as names, emit, outputFile, pageSuite, setAnswer, settle, type Answers } from './harness';

const suite = pageSuite({ mounts: true });

const byId = (page: Page, id: string) => page.locator(`[data-testid=${id}]`);

describe('self-update', () => {
  const VINFO = {
    status: 1,
    data: {
      Version_number: '1.5.10',
      Version_description: '修复若干问题\n\n提升稳定性',
      Pubdate: '2026-12-01',
      Download_url: 'https://dl.example.invalid/full.exe',
      Download_silent_url: 'https://dl.example.invalid/pkg/TidewickTool_1.5.10_setup.exe?sig=1',
      File_size_int: 5 * 1024 * 1024,
      available: 1,
      md5: 'd41d8cd98f00b204e9800998ecf8427e',
    },
  };
  const UPDATE: Answers = {
    get_app_version: '1.5.9',
    get_platform_key: 'win-x64',
    check_update_vinfo: VINFO,
    compare_versions: 1,
    get_temp_dir: '/tmp/tidewick-update',
    cancel_download: null,
  };

  async function open(answers: Answers = {}, storage: Record<string, string> = {}, fakeClock = false) {
    return suite.open('#/', { ...UPDATE, ...answers }, {
      fakeClock,
      prepare: async (p) => {
        await p.addInitScript((items) => {
          for (const [k, v] of Object.entries(items)) window.localStorage.setItem(k, v);
        }, storage);
      },
    });
  }

  it('offers an available update at start-up and shows the failure text of each code', async () => {
    const page = await open({ download_update: { reject: 'NETWORK' } });
    await byId(page, 'self-update-dialog').waitFor();
    expect(await byId(page, 'self-update-versions').innerText()).toMatch(/v1\.5\.9\s*v1\.5\.10/);
    expect(await byId(page, 'self-update-notes').locator('li').allInnerTexts()).toEqual(['修复若干问题', '提升稳定性']);
    expect((await argsOf(page, 'check_update_vinfo'))[0]).toEqual({
      s: 'tidewicktool-windows',
      v: '1.5.9',
      a: 701,
      u: 1111,
      p: '0123456789ABCDEF0123456789ABCDEF',
      lang: 'zh-Hans',
    });
    await page.screenshot({ path: outputFile('self-update-prompt.png') });

    const table: [string, string][] = [
      ['NETWORK', '网络连接失败，请检查网络后重试'],
      ['IO_ERROR', '文件读写错误，请重试'],
      ['HASH_MISMATCH', '安装包校验失败，请重新下载'],
      ['INSTALLER_NOT_FOUND', '安装包文件不存在，请重新下载'],
      ['USER_CANCELLED', '已取消授权'],
      ['INSTALL_FAILED:TCC_PROTECTED', '当前目录受 macOS 安全保护，无法完成升级。请将应用移至「应用程序」文件夹后重试'],
      ['INSTALL_FAILED:EXTRACT_INCOMPLETE', '安装包解压不完整，请重新下载'],
      ['INSTALL_FAILED:TEMP_DIR_MISSING', '临时文件丢失，请重试'],
      ['INSTALL_FAILED:UNKNOWN', '安装更新时发生错误，请查看日志获取详情'],
      ['VINFO_NOT_CONFIGURED', '升级服务未配置'],
      ['INVALID_RESPONSE', '服务器响应异常，请稍后重试'],
      ['OTHER', '安装更新时发生错误，请查看日志获取详情'],
      ['INSTALL_FAILED:DISK_FULL', '安装更新失败，请重试或前往官网下载'],
      ['network', '未知错误'],
      ['HASH_MISMATCH ', '未知错误'],
    ];
    const shown: [string, string][] = [];
    for (const [code] of table) {
      await setAnswer(page, 'download_update', { reject: code });
      await byId(page, 'self-update-start').click();
      shown.push([code, await byId(page, 'self-update-error').innerText()]);
      await byId(page, 'self-update-retry').click();
      await byId(page, 'self-update-start').waitFor();
    }
    expect(shown).toEqual(table);
    // The package is saved under its plain name in the back end's folder.
    expect((await argsOf(page, 'download_update'))[0]).toEqual({
      url: VINFO.data.Download_silent_url,
      savePath: '/tmp/tidewick-update/TidewickTool_1.5.10_setup.exe',
      expectedMd5: VINFO.data.md5,
    });
  });

  it('downloads with progress, verifies, then hands the package to the setup program', async () => {
    const page = await open({ download_update: 'defer', install_update: 'hang' }, {}, true);
    await byId(page, 'self-update-start').click();
    await expect.poll(() => names(page)).toContain('download_update');
    await emit(page, 'update-progress', { downloaded: 1536 * 1024, total: 5 * 1024 * 1024, percent: 30, speed_kbps: 2048 });
    await expect.poll(() => byId(page, 'self-update-progress').innerText()).toMatch(/1\.5 MB \/ 5\.0 MB\s*30% · 2\.0 MB\/s/);
    await page.screenshot({ path: outputFile('self-update-downloading.png') });
    await settle(page, 'download_update', 'resolve', null);
    await page.getByText('正在校验文件...').waitFor();
    await page.clock.runFor(800);
    await page.getByText('正在启动安装程序，应用即将关闭...').waitFor();
    await page.clock.runFor(1499);
    expect(await names(page)).not.toContain('install_update');
    await page.clock.runFor(1);
    await expect.poll(() => argsOf(page, 'install_update')).toEqual([
      { filePath: '/tmp/tidewick-update/TidewickTool_1.5.10_setup.exe' },
    ]);
  });

  it('stays on the offer without an error when a running download is cancelled', async () => {
    const page = await open({ download_update: 'defer' });
    await byId(page, 'self-update-start').click();
    await byId(page, 'self-update-cancel').click();
    await byId(page, 'self-update-start').waitFor();
    expect(await names(page)).toContain('cancel_download');
    // The cancelled download's own answer arrives afterwards.
    expect(await settle(page, 'download_update', 'reject', 'USER_CANCELLED')).toBe(true);
    await page.waitForTimeout(300);
    expect(await byId(page, 'self-update-error').count()).toBe(0);
    expect(await byId(page, 'self-update-start').isVisible()).toBe(true);
  });

  it('makes no request with automatic checks off, while the tray still asks', async () => {
    const page = await open({}, { tidewick_auto_update: '0' });
    await expect.poll(() => names(page)).toContain('get_platform_key');
    await page.waitForTimeout(300);
    expect(await names(page)).not.toContain('check_update_vinfo');
    expect(await byId(page, 'self-update-dialog').count()).toBe(0);
    await emit(page, 'tray-check-update');
    await byId(page, 'self-update-dialog').waitFor();
  });

  it('passes over a skipped version automatically but offers it on request, and skips a version', async () => {
    const page = await open({}, { tidewick_skipped_version: '1.5.10' });
    await expect.poll(() => names(page)).toContain('check_update_vinfo');
    await page.waitForTimeout(300);
    expect(await byId(page, 'self-update-dialog').count()).toBe(0);
    await emit(page, 'tray-check-update');
    await byId(page, 'self-update-dialog').waitFor();

    await page.evaluate(() => window.localStorage.removeItem('tidewick_skipped_version'));
    await byId(page, 'self-update-skip-version').click();
    await expect.poll(() => byId(page, 'self-update-dialog').count()).toBe(0);
    expect(await page.evaluate(() => window.localStorage.getItem('tidewick_skipped_version'))).toBe('1.5.10');
    // A skipped offer is asked for again only on request.
    await emit(page, 'tray-check-update');
    await byId(page, 'self-update-dialog').waitFor();
  });

  it.each([
    ['an update not offered by itself', { check_update_vinfo: { ...VINFO, data: { ...VINFO.data, available: 0 } } }, null],
    ['the same version', { compare_versions: 0 }, '当前已是最新版本'],
    ['no update record', { check_update_vinfo: { status: 0, data: null } }, '当前已是最新版本'],
    ['a platform without a product key', { get_platform_key: 'linux-x64' }, '当前平台暂不支持在线升级'],
    ['a failing request', { check_update_vinfo: { reject: 'AES_DECRYPT' } }, '检查更新失败，请稍后重试'],
  ])('opens nothing at start-up with %s; the tray check then says so', async (_name, answers, toast) => {
    const page = await open(answers as Answers);
    await expect.poll(() => names(page)).toContain('get_platform_key');
    await page.waitForTimeout(300);
    expect(await byId(page, 'self-update-dialog').count()).toBe(0);
    expect(await page.locator('[data-sonner-toast]').count()).toBe(0);
    await emit(page, 'tray-check-update');
    if (toast) await page.getByText(toast).waitFor();
    else await byId(page, 'self-update-dialog').waitFor();
  });
});

describe('platform upgrade', () => {
  const NODE = {
    name: 'node',
    current_version: '22.11.0',
    target_version: '22.24.0',
    download_url: 'https://cdn.example.invalid/node-v22.24.0-linux-x64.tar.zst',
    size: 30 * 1024 * 1024,
    sha256: 'aa'.repeat(32),
  };
  const PLATFORM = {
    name: 'tidewick',
    current_version: '2026.1.1',
    target_version: '2026.2.0',
    download_url: 'https://cdn.example.invalid/tidewick-2026.2.0.tar.zst',
    size: 12 * 1024 * 1024,
    sha256: 'bb'.repeat(32),
  };
  const MANIFEST = '{"version":2}';
  const UPGRADE: Answers = {
    is_tidewick_deployed: true,
    get_app_version: '1.5.2',
    get_install_path: '/home/ada/kzqtidewick',
    fetch_cdn_manifest: MANIFEST,
    check_cli_update: { has_update: true, components: [NODE, PLATFORM], total_download_size: 42 * 1024 * 1024 },
    reset_file_download_cancel: null,
    cancel_file_download: null,
    download_to_file: { success: true, path: '/home/ada/kzqtidewick/downloads/node-22.24.0.tar.zst', verified: true },
    select_best_deploy_source: { url: 'https://registry.example.invalid/', speedKbps: 400 },
    test_network_speed: { reachable: true, speed_kbps: 900, latency_ms: 30 },
    install_cli_upgrade_tiered: { success: true, updated_components: ['node', 'tidewick'], error: null },
    request_upgrade_snapshot_switch: null,
    cancel_npm_install: null,
  };

  async function open(answers: Answers = {}) {
    const page = await suite.openPart('platform-upgrade', {
      ...UPGRADE,
      ...answers,
    });
    await byId(page, 'platform-update-badge').click();
    await byId(page, 'platform-upgrade-dialog').waitFor();
    return page;
  }

  it('offers the platform version, downloads Node.js with progress and installs from the CDN snapshot', async () => {
    const page = await open({ download_to_file: 'defer' });
    expect(await byId(page, 'platform-upgrade-versions').innerText()).toBe('2026.1.1 → 2026.2.0');
    await page.getByText('发现新版本，更新大小约 42.0 MB').waitFor();
    await page.screenshot({ path: outputFile('platform-upgrade-prompt.png') });
    await byId(page, 'platform-upgrade-start').click();
    await expect.poll(() => argsOf(page, 'download_to_file')).toEqual([
      {
        url: NODE.download_url,
        destPath: '/home/ada/kzqtidewick/downloads/node-22.24.0.tar.zst',
        sha256: NODE.sha256,
        step: 10,
      },
    ]);
    await emit(page, 'deploy:progress', { step: 10, percent: 42.4, speed_kbps: 1536 });
    await expect.poll(() => byId(page, 'platform-upgrade-progress').innerText()).toMatch(/42%\s*1\.5 MB\/s/);
    await page.screenshot({ path: outputFile('platform-upgrade-downloading.png') });
    await settle(page, 'download_to_file', 'resolve', UPGRADE.download_to_file);
    await byId(page, 'platform-upgrade-done').waitFor();
    expect((await argsOf(page, 'install_cli_upgrade_tiered'))[0]).toEqual({
      manifestJson: MANIFEST,
      installDir: '/home/ada/kzqtidewick',
      nodeArchive: '/home/ada/kzqtidewick/downloads/node-22.24.0.tar.zst',
      targetNodeVersion: '22.24.0',
      registry: 'https://registry.example.invalid/',
      useCdnSnapshot: true,
      snapshotArchive: null,
    });
    expect((await argsOf(page, 'select_best_deploy_source'))[0]).toMatchObject({
      sourceType: 'npm',
      npmrcPath: '/home/ada/kzqtidewick/tools/tidewick/.npmrc',
      sampleBytes: 1048576,
    });
    expect(await page.getByText('v2026.2.0').count()).toBe(1);
    await byId(page, 'platform-upgrade-done').click();
    await expect.poll(() => byId(page, 'platform-upgrade-dialog').count()).toBe(0);
    expect(await byId(page, 'platform-update-badge').count()).toBe(0);
  });

  it('returns to the offer without an error when the download is cancelled', async () => {
    const page = await open({ download_to_file: 'defer' });
    await byId(page, 'platform-upgrade-start').click();
    await byId(page, 'platform-upgrade-cancel').click();
    await expect.poll(() => byId(page, 'platform-upgrade-dialog').count()).toBe(0);
    expect(await names(page)).toContain('cancel_file_download');
    await settle(page, 'download_to_file', 'reject', 'cancelled');
    await page.waitForTimeout(200);
    expect(await byId(page, 'platform-upgrade-dialog').count()).toBe(0);
    await byId(page, 'platform-update-badge').waitFor();
    expect(await names(page)).not.toContain('install_cli_upgrade_tiered');
  });

  it.each([
    ['a reply whose error tells of the cancel', { success: false, updated_components: [], error: '用户取消了安装' }, 'resolve'],
    ['the cancelled rejection', 'cancelled', 'reject'],
  ] as const)('returns to the offer without an error on %s of the install', async (_name, answer, outcome) => {
    const page = await open({ install_cli_upgrade_tiered: 'defer' });
    await byId(page, 'platform-upgrade-start').click();
    await page.getByText('正在安装更新...').waitFor();
    await expect.poll(() => settle(page, 'install_cli_upgrade_tiered', outcome, answer)).toBe(true);
    await expect.poll(() => byId(page, 'platform-upgrade-dialog').count()).toBe(0);
    await byId(page, 'platform-update-badge').waitFor();
  });

  it('switches a running npm install to the CDN snapshot', async () => {
    // A fast public mirror keeps npm; the switch is offered while it runs.
    const page = await open({
      select_best_deploy_source: { url: 'https://registry.example.invalid/', speedKbps: 1900 },
      install_cli_upgrade_tiered: 'defer',
    });
    await byId(page, 'platform-upgrade-start').click();
    await byId(page, 'platform-upgrade-snapshot').waitFor();
    expect((await argsOf(page, 'install_cli_upgrade_tiered'))[0]).toMatchObject({ useCdnSnapshot: false });
    await page.screenshot({ path: outputFile('platform-upgrade-installing.png') });
    await byId(page, 'platform-upgrade-snapshot-switch').click();
    await expect.poll(() => byId(page, 'platform-upgrade-snapshot').count()).toBe(0);
    const order = (await names(page)).filter((n) => n === 'request_upgrade_snapshot_switch' || n === 'cancel_npm_install');
    expect(order).toEqual(['request_upgrade_snapshot_switch', 'cancel_npm_install']);
    await settle(page, 'install_cli_upgrade_tiered', 'resolve', UPGRADE.install_cli_upgrade_tiered);
    await byId(page, 'platform-upgrade-done').waitFor();
  });

  it('without a snapshot for this PC: the offer tells no size and the running npm install offers no switch', async () => {
    const page = await open({
      check_cli_update: {
        has_update: true,
        components: [{ ...PLATFORM, download_url: '', size: 0, sha256: '' }],
        total_download_size: 0,
      },
      install_cli_upgrade_tiered: 'defer',
    });
    expect(await byId(page, 'platform-upgrade-desc').innerText()).toBe('发现新版本');
    await byId(page, 'platform-upgrade-start').click();
    await page.getByText('正在安装更新...').waitFor();
    expect((await argsOf(page, 'install_cli_upgrade_tiered'))[0]).toMatchObject({ useCdnSnapshot: false });
    await page.waitForTimeout(300);
    expect(await byId(page, 'platform-upgrade-snapshot').count()).toBe(0);
    await settle(page, 'install_cli_upgrade_tiered', 'resolve', UPGRADE.install_cli_upgrade_tiered);
    await byId(page, 'platform-upgrade-done').waitFor();
  });

  it('installs without a download when no Node.js update is listed, and shows a failure', async () => {
    const page = await open({
      check_cli_update: { has_update: true, components: [{ ...PLATFORM, current_version: null }], total_download_size: 0 },
      select_best_deploy_source: { reject: '所有 npm 部署源候选均不可达（已尝试: 1）' },
      test_network_speed: { reject: 'boom' },
      install_cli_upgrade_tiered: { success: false, updated_components: [], error: 'npm install failed: E404' },
    });
    expect(await byId(page, 'platform-upgrade-versions').innerText()).toBe('2026.2.0');
    await byId(page, 'platform-upgrade-start').click();
    await expect.poll(() => byId(page, 'platform-upgrade-error').count()).toBe(1);
    expect(await byId(page, 'platform-upgrade-error').innerText()).toBe('npm install failed: E404');
    expect(await names(page)).not.toContain('download_to_file');
    expect((await argsOf(page, 'install_cli_upgrade_tiered'))[0]).toMatchObject({
      nodeArchive: null,
      targetNodeVersion: null,
      registry: null,
      useCdnSnapshot: false,
    });
    await page.screenshot({ path: outputFile('platform-upgrade-error.png') });
    await byId(page, 'platform-upgrade-retry').click();
    await byId(page, 'platform-upgrade-start').waitFor();
  });

  it('names the component of a failed download', async () => {
    const page = await open({ download_to_file: { reject: 'HTTP 500' } });
    await byId(page, 'platform-upgrade-start').click();
    await expect.poll(() => byId(page, 'platform-upgrade-error').count()).toBe(1);
    expect(await byId(page, 'platform-upgrade-error').innerText()).toBe('HTTP 500 (组件: node)');
    await byId(page, 'platform-upgrade-close').click();
    await expect.poll(() => byId(page, 'platform-upgrade-dialog').count()).toBe(0);
    await byId(page, 'platform-update-badge').waitFor();
  });
});
