// The operating screens in Chromium against a fake bridge: the monitor page's
// figures and refresh timers, the configuration page's reset and save, and
// the dashboard's configuration tab with its wait for the Gateway.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { callsOf, callTimes, countOf as count, outputFile, pageSuite, setAnswer, type Answers } from './harness';

const suite = pageSuite({ mounts: true });

const PATHS: Answers = {
  get_install_path: '/home/ada/kzqtidewick',
  get_home_dir: '/home/ada',
  get_config_gateway_port: 18800,
  open_directory: null,
};

async function open(hash: string, answers: Answers = {}, fakeClock = false) {
  return suite.open(hash, { ...PATHS, ...answers }, { fakeClock });
}

async function openPart(part: string, answers: Answers = {}) {
  return suite.openPart(part, { ...PATHS, ...answers }, { fakeClock: true });
}

const text = (page: Page, id: string) => page.locator(`[data-testid=${id}]`).innerText();

describe('monitor page', () => {
  const RESOURCES = {
    cpu_usage: 12.345,
    memory_used_bytes: 1536 * 1024 * 1024,
    memory_total_bytes: 6 * 1024 ** 3,
    disk_used_bytes: 0,
    disk_total_bytes: 0,
  };

  it('shows the figures, then refreshes resources every 3 s and the status every 10 s until left', async () => {
    const page = await open(
      '#/monitor',
      {
        get_system_resources: RESOURCES,
        check_gateway_status: { running: true, http_ok: true, port: 18789, pid: 7, uptime_seconds: 90061 },
      },
      true,
    );
    await expect.poll(() => text(page, 'monitor-cpu-value')).toBe('12.3%');
    expect(await text(page, 'monitor-memory-value')).toBe('25.0%');
    expect(await text(page, 'monitor-memory-detail')).toBe('1.5 GB / 6 GB');
    expect(await text(page, 'monitor-disk-value')).toBe('0.0%');
    expect(await text(page, 'monitor-disk-small-value')).toBe('0 B');
    expect(await text(page, 'monitor-running-value')).toBe('正常运行');
    expect(await text(page, 'monitor-uptime-value')).toBe('1天 1小时');
    expect(await text(page, 'monitor-gateway-value')).toBe('运行中');
    await page.screenshot({ path: outputFile('monitor.png') });

    // The loads on entry (twice under the development build's strict mode).
    const resources = await count(page, 'get_system_resources');
    const status = await count(page, 'check_gateway_status');
    await page.clock.runFor(10_000);
    expect(await count(page, 'get_system_resources')).toBe(resources + 3);
    expect(await count(page, 'check_gateway_status')).toBe(status + 1);
    await page.locator('[data-testid=back-home]').click();
    await page.locator('[data-testid=home-page]').waitFor();
    await page.clock.runFor(30_000);
    expect(await count(page, 'get_system_resources')).toBe(resources + 3);
    expect(await count(page, 'check_gateway_status')).toBe(status + 1);
  });

  it('shows a stopped Gateway, placeholders before the first figures, and keeps figures a failure leaves', async () => {
    const page = await open(
      '#/monitor',
      {
        get_system_resources: 'hang',
        check_gateway_status: { running: false, http_ok: false, port: 18789, pid: null, uptime_seconds: null },
      },
      true,
    );
    await expect.poll(() => text(page, 'monitor-running-value')).toBe('未运行');
    expect(await text(page, 'monitor-gateway-value')).toBe('已停止');
    expect(await text(page, 'monitor-uptime-value')).toBe('-');
    expect(await text(page, 'monitor-memory-detail')).toBe('实时监控');
    expect(await text(page, 'monitor-cpu-value')).toBe('0.0%');
    expect(await text(page, 'monitor-memory-small-value')).toBe('--');

    // A reading without a CPU figure (the back end could not sample one).
    await setAnswer(page, 'get_system_resources', { ...RESOURCES, cpu_usage: null });
    await page.clock.runFor(3000);
    await expect.poll(() => text(page, 'monitor-memory-value')).toBe('25.0%');
    expect(await text(page, 'monitor-cpu-value')).toBe('0.0%');
    expect(await text(page, 'monitor-cpu-small-value')).toBe('0.0%');

    await setAnswer(page, 'get_system_resources', RESOURCES);
    await setAnswer(page, 'check_gateway_status', { reject: 'boom' });
    await page.clock.runFor(3000);
    await expect.poll(() => text(page, 'monitor-cpu-value')).toBe('12.3%');
    await setAnswer(page, 'get_system_resources', { reject: 'gone' });
    await page.clock.runFor(10_000);
    expect(await text(page, 'monitor-cpu-value')).toBe('12.3%');
    expect(await text(page, 'monitor-running-value')).toBe('未运行');
  });
});

describe('configuration page', () => {
  it('fills the form, resets only the form, saves the port and clears the message after 3 s', async () => {
    const page = await open('#/config', { update_gateway_port: null }, true);
    await expect.poll(() => page.locator('[data-testid=gateway-port]').inputValue()).toBe('18800');
    expect(await page.locator('[data-testid=install-path-value]').inputValue()).toBe('/home/ada/kzqtidewick');
    expect(await page.locator('[data-testid=work-dir-value]').inputValue()).toBe('/home/ada/.tidewick');
    await page.screenshot({ path: outputFile('config-page.png') });

    await page.locator('[data-testid=config-reset]').click();
    await expect.poll(() => page.locator('[data-testid=gateway-port]').inputValue()).toBe('18789');
    expect(await text(page, 'config-message')).toBe('配置已重置为默认值');
    expect(await count(page, 'update_gateway_port')).toBe(0);
    await page.clock.runFor(3000);
    expect(await text(page, 'config-message')).toBe('');

    await page.locator('[data-testid=gateway-port]').fill('19001');
    await page.locator('[data-testid=config-save]').click();
    await expect.poll(() => text(page, 'config-message')).toBe('配置已保存成功！');
    expect(await callsOf(page, 'update_gateway_port')).toEqual([{ port: 19001 }]);
    await page.clock.runFor(3000);
    expect(await text(page, 'config-message')).toBe('');
    expect(await count(page, 'check_gateway_status')).toBe(0);

    await page.locator('[data-testid=install-path-open]').click();
    await expect.poll(() => callsOf(page, 'open_directory')).toEqual([{ path: '/home/ada/kzqtidewick' }]);
  });

  it.each([
    ['emptied', ''],
    ['set to 0', '0'],
  ])('holds 18789 when the port field is %s', async (_name, value) => {
    const page = await open('#/config');
    await expect.poll(() => page.locator('[data-testid=gateway-port]').inputValue()).toBe('18800');
    await page.locator('[data-testid=gateway-port]').fill(value);
    expect(await page.locator('[data-testid=gateway-port]').inputValue()).toBe('18789');
  });

  it('shows no message when saving fails and keeps the unsaved port', async () => {
    const page = await open('#/config', { update_gateway_port: { reject: 'disk full' } });
    await expect.poll(() => page.locator('[data-testid=gateway-port]').inputValue()).toBe('18800');
    await page.locator('[data-testid=gateway-port]').fill('20000');
    await page.locator('[data-testid=config-save]').click();
    await expect.poll(() => count(page, 'update_gateway_port')).toBe(1);
    await page.waitForTimeout(200);
    expect(await text(page, 'config-message')).toBe('');
    expect(await page.locator('[data-testid=gateway-port]').inputValue()).toBe('20000');
  });
});

describe('configuration tab', () => {
  async function checkTimes(page: Page) {
    const [saved] = await callTimes(page, 'update_gateway_port');
    return (await callTimes(page, 'check_gateway_status')).map((at) => at - saved);
  }

  it('waits 3 s, then 2 s between checks, and reports a manual restart after the tenth', async () => {
    const page = await openPart('config-tab', {
      update_gateway_port: null,
      check_gateway_status: { running: false, http_ok: false, port: 18789, pid: null, uptime_seconds: null },
    });
    await page.locator('[data-testid=config-tab-save]').click();
    await expect.poll(() => page.locator('[data-testid=config-tab-save]').innerText()).toBe('保存中...');
    expect(await page.locator('[data-testid=config-tab-save]').isDisabled()).toBe(true);
    await page.clock.runFor(2999);
    expect(await count(page, 'check_gateway_status')).toBe(0);
    await page.clock.runFor(20_001);
    expect(await checkTimes(page)).toEqual([3000, 5000, 7000, 9000, 11000, 13000, 15000, 17000, 19000, 21000]);
    await expect.poll(() => text(page, 'config-tab-message')).toBe('配置已保存，但 Gateway 重启失败，请手动重启');
    const host = await page.evaluate(() => (window as unknown as { __host: unknown[][] }).__host);
    expect(host).toEqual([['setStatus', 'loading'], ['clearUserStopped'], ['setStatus', 'stopped']]);
    expect(await page.locator('[data-testid=config-tab-save]').isDisabled()).toBe(false);
    await page.clock.runFor(5000);
    expect(await page.locator('[data-testid=config-tab-message]').count()).toBe(0);
  });

  it('finds a Gateway ready after 20 s with the tenth check, a failing check counting as not running', async () => {
    const page = await openPart('config-tab', { update_gateway_port: null, check_gateway_status: { reject: 'x' } });
    await page.locator('[data-testid=config-tab-save]').click();
    await page.clock.runFor(20_000);
    expect(await count(page, 'check_gateway_status')).toBe(9);
    await setAnswer(page, 'check_gateway_status', { running: true, http_ok: true });
    await page.clock.runFor(1000);
    await expect.poll(() => text(page, 'config-tab-message')).toBe('配置已保存，Gateway 已重启生效！');
    expect(await count(page, 'check_gateway_status')).toBe(10);
    const host = await page.evaluate(() => (window as unknown as { __host: unknown[][] }).__host);
    expect(host.at(-1)).toEqual(['setStatus', 'running']);
  });

  it('shows a failed save as an error toast and does not wait', async () => {
    const page = await openPart('config-tab', { update_gateway_port: { reject: 'cannot write' } });
    await page.locator('[data-testid=config-tab-save]').click();
    await page.clock.runFor(100);
    await page.getByText('保存配置失败: cannot write').waitFor();
    await page.clock.runFor(30_000);
    expect(await count(page, 'check_gateway_status')).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __host: unknown[][] }).__host)).toEqual([]);
  });
});
