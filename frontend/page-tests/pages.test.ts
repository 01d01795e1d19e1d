// The application in Chromium against a fake bridge: the deployed redirect,
// the close and exit flows, the edit context menu, the home page's timeline
// the popup window's bare page, the notice page and the reporters.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { calls, callsOf, commandNames, outputFile, pageSuite, setAnswer, type Answers } from './harness';

const suite = pageSuite();

function open(hash: string, answers: Answers = {}, fakeClock = false) {
  return suite.open(hash, answers, { fakeClock });
}

describe('deployed redirect', () => {
  it('replaces the home page by the dashboard without a history entry', async () => {
    const page = await open('#/', { is_tidewick_deployed: true });
    await page.waitForFunction(() => window.location.hash === '#/dashboard');
    const history = await page.evaluate(() => [
      window.history.length,
      (window as unknown as { __historyAtStart: number }).__historyAtStart,
    ]);
    expect(history[0]).toBe(history[1]);
    expect(await page.locator('[data-testid=home-page]').count()).toBe(0);
    await expect.poll(() => page.locator('[data-testid=page]').getAttribute('data-route')).toBe('/dashboard');
  });

  it.each([
    ['not deployed', false],
    ['the check failing', { reject: 'boom' }],
  ])('keeps the home page with %s', async (_name, answer) => {
    const page = await open('#/', { is_tidewick_deployed: answer });
    await page.locator('[data-testid=home-page]').waitFor();
    await expect.poll(() => commandNames(page)).toContain('is_tidewick_deployed');
    expect(await page.evaluate(() => window.location.hash)).toBe('#/');
  });
});

describe('close and exit', () => {
  it('only hides the window when closing to the tray', async () => {
    const page = await open('#/');
    await page.getByRole('button', { name: 'close' }).click();
    await expect.poll(() => commandNames(page)).toContain('plugin:window|hide');
    await page.waitForTimeout(300);
    const names = await commandNames(page);
    expect(names).not.toContain('request_exit');
    expect(names).not.toContain('plugin:window|close');
  });

  it.each([
    ['close_to_tray off', { get_app_settings: { close_to_tray: false } }],
    ['the settings unreadable', { get_app_settings: { reject: 'read failed' } }],
  ])('runs the exit flow with %s: hide, then request_exit, then close', async (_name, answers) => {
    const page = await open('#/', answers);
    await page.getByRole('button', { name: 'close' }).click();
    await expect.poll(() => commandNames(page)).toContain('plugin:window|close');
    const order = (await commandNames(page)).filter((c) => ['plugin:window|hide', 'request_exit', 'plugin:window|close'].includes(c));
    expect(order).toEqual(['plugin:window|hide', 'request_exit', 'plugin:window|close']);
  });

  it('exits from the user menu and stays hidden when request_exit fails', async () => {
    const page = await open('#/', { request_exit: { reject: 'no' } });
    await page.getByRole('button', { name: 'user-menu' }).click();
    await page.getByTestId('menu-exit').click();
    await expect.poll(() => commandNames(page)).toContain('request_exit');
    await page.waitForTimeout(300);
    const names = await commandNames(page);
    expect(names.indexOf('plugin:window|hide')).toBeLessThan(names.indexOf('request_exit'));
    expect(names).not.toContain('plugin:window|close');
  });
});

describe('edit context menu', () => {
  async function rightClick(page: Page, selector: string) {
    await page.locator(selector).click({ button: 'right' });
  }
  async function entries(page: Page) {
    return page.$$eval('#edit-context-menu .edit-ctx-item', (items) =>
      items.map((i) => [i.textContent, !i.classList.contains('disabled')]),
    );
  }

  it('offers copy and select all on a read-only field, and nothing on a checkbox', async () => {
    const page = await open('#/');
    await page.locator('[data-testid=home-page]').waitFor();
    await page.evaluate(() => {
      document.body.insertAdjacentHTML(
        'beforeend',
        '<div style="position:fixed;left:20px;top:300px;z-index:5000">' +
          '<input id="ro" readonly value="read only text"><input id="cb" type="checkbox"></div>',
      );
      (window as unknown as { __prevented: boolean[] }).__prevented = [];
      window.addEventListener('contextmenu', (e) =>
        (window as unknown as { __prevented: boolean[] }).__prevented.push(e.defaultPrevented),
      );
    });
    await rightClick(page, '#ro');
    await page.locator('#edit-context-menu').waitFor();
    expect(await entries(page)).toEqual([
      ['剪切', false],
      ['复制', false],
      ['粘贴', false],
      ['全选', true],
    ]);
    // A real right click moves the caret; open the menu on a kept selection.
    await page.locator('#ro').evaluate((el: HTMLInputElement) => {
      el.focus();
      el.setSelectionRange(0, 4);
      const r = el.getBoundingClientRect();
      el.dispatchEvent(
        new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 5, clientY: r.top + 5 }),
      );
    });
    await expect.poll(() => entries(page)).toEqual([
      ['剪切', false],
      ['复制', true],
      ['粘贴', false],
      ['全选', true],
    ]);
    await rightClick(page, '#cb');
    await expect.poll(() => page.locator('#edit-context-menu').isVisible()).toBe(false);
    expect(await page.evaluate(() => (window as unknown as { __prevented: boolean[] }).__prevented)).toEqual([true, true, true]);
  });
});

describe('home page', () => {
  const messages = (page: Page) => page.locator('[data-testid=chat-message]').count();
  const thinking = (page: Page) => page.locator('[data-testid=thinking]').count();
  const scene = (page: Page) => page.locator('[data-testid=chat-window]').getAttribute('data-scene');

  it('plays a scene on its timeline and rotates 16.5 s after it began', async () => {
    const page = await open('#/', {}, true);
    await page.locator('[data-testid=chat-window]').waitFor();
    expect(await scene(page)).toBe('stock');
    expect(await messages(page)).toBe(0);
    await page.clock.runFor(500);
    await expect.poll(() => messages(page)).toBe(1);
    expect(await thinking(page)).toBe(0);
    await page.clock.runFor(1000); // 1.5 s: thinking before the first answer
    await expect.poll(() => thinking(page)).toBe(1);
    await page.clock.runFor(2460); // 3.96 s: bubble gone just before the answer
    await expect.poll(() => thinking(page)).toBe(0);
    expect(await messages(page)).toBe(1);
    await page.clock.runFor(40); // 4.0 s
    await expect.poll(() => messages(page)).toBe(2);
    await page.clock.runFor(7000); // 11 s: the result message
    await expect.poll(() => messages(page)).toBe(4);
    expect(await page.locator('[data-testid=chat-message][data-result=true]').count()).toBe(1);
    await page.clock.runFor(5400); // 16.4 s
    expect(await scene(page)).toBe('stock');
    await page.clock.runFor(100); // 16.5 s
    await expect.poll(() => scene(page)).toBe('report');
    await expect.poll(() => messages(page)).toBe(0);
  });

  it('pauses the rotation under the pointer and ignores a click on the current tab', async () => {
    const page = await open('#/', {}, true);
    await page.locator('[data-testid=chat-window]').waitFor();
    await page.getByTestId('scene-tab-email').click();
    await expect.poll(() => scene(page)).toBe('email');
    await page.clock.runFor(10_000);
    await page.getByTestId('scene-tab-email').click();
    await expect.poll(() => messages(page)).toBe(3);
    await page.clock.runFor(30_000);
    expect(await scene(page)).toBe('email');
    expect(await messages(page)).toBe(4);
    await page.mouse.move(450, 650);
    await page.clock.runFor(16_400);
    expect(await scene(page)).toBe('email');
    await page.clock.runFor(200);
    await expect.poll(() => scene(page)).toBe('schedule');
  });

  // Every drawn step costs the window a repaint, and a CSS animation, even in
  // steps, makes WebKit resolve animations every frame: the motion is set
  // step by step by timers, so nothing runs between the steps.
  it('moves in held steps set by timers, with no CSS animation between them', async () => {
    const page = await open('#/', {}, true);
    await page.locator('[data-testid=chat-window]').waitFor();
    await page.evaluate(() => {
      const w = window as unknown as { __steps: [string, number, string][] };
      w.__steps = [];
      new MutationObserver((records) => {
        for (const r of records) {
          const e = r.target as HTMLElement;
          w.__steps.push([e.dataset.testid ?? '', Math.round(performance.now()), `${e.style.opacity}|${e.style.transform}`]);
        }
      }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['style'] });
    });
    await page.clock.runFor(1500); // 1.5 s on the scene's clock: the thinking bubble shows
    await expect.poll(() => thinking(page)).toBe(1);
    const since = await page.evaluate(() => performance.now());
    await page.clock.runFor(4000);
    const steps = (await page.evaluate(() => (window as unknown as { __steps: [string, number, string][] }).__steps)).filter(
      ([, at]) => at >= since,
    );
    expect(await page.evaluate(() => document.getAnimations().length)).toBe(0);

    // The bounce: four changes every 2.1 s, 6 px in 3 px steps.
    const bounce = steps.filter(([who]) => who === 'mascot');
    expect(bounce.map(([, , look]) => look).slice(0, 4)).toEqual(
      expect.arrayContaining(['|translateY(-3px)', '|translateY(-6px)', '|none']),
    );
    expect(bounce.length).toBeGreaterThanOrEqual(7);
    expect(bounce.length).toBeLessThanOrEqual(9);
    const gaps = bounce.slice(1).map(([, at], i) => at - bounce[i][1]);
    for (const gap of gaps) expect([450, 750]).toContain(gap);

    // The thinking dots change in six of every eight 0.15 s beats, all three
    // in the same frames, for as long as the bubble shows (until 3.95 s); only
    // their first look is drawn when the bubble appears, off the beat. The
    // bounce keeps to the same beat, so the two share frames.
    const dots = steps.filter(([who, at]) => who === 'thinking-dot' && at < since + 2400);
    const times = [...new Set(dots.map(([, at]) => at))].slice(1);
    expect(times.length).toBeGreaterThanOrEqual(9);
    for (let i = 1; i < times.length; i++) expect([150, 450]).toContain(times[i] - times[i - 1]);
    for (const at of [...times, ...bounce.map(([, at]) => at)]) expect(at % 150).toBe(0);
  });

  it('is drawn with a whole conversation', async () => {
    // In real time: the messages' fade-in animations do not run on the fake clock.
    const page = await open('#/');
    await page.waitForFunction(
      () => {
        const shown = [...document.querySelectorAll('[data-testid=chat-message]')];
        return shown.length === 4 && shown.every((m) => getComputedStyle(m).opacity === '1');
      },
      undefined,
      { timeout: 30_000 },
    );
    await page.screenshot({ path: outputFile('home.png') });
  });

  it('opens the deploy wizard from its button', async () => {
    const page = await open('#/');
    await page.getByTestId('deploy-cta').click();
    await page.waitForFunction(() => window.location.hash === '#/deploy');
    expect(await page.locator('[data-testid=titlebar]').count()).toBe(1);
  });
});

describe('frame', () => {
  it('shows title, version and the user menu, and marks the stored theme', async () => {
    const page = await open('#/');
    await expect.poll(() => page.getByTestId('app-version').textContent()).toBe('v1.5.2');
    expect(await page.getByTestId('titlebar').textContent()).toContain('Tidewick部署助手');
    await expect.poll(() => commandNames(page)).toContain('plugin:window|set_title');
    expect((await callsOf(page, 'plugin:window|set_title'))[0]).toMatchObject({ value: 'Tidewick部署助手' });
    expect((await callsOf(page, 'update_tray_menu'))[0]).toEqual({ showText: '显示主窗口', checkUpdateText: '检查更新', quitText: '退出' });
    await page.getByRole('button', { name: 'user-menu' }).click();
    const menu = page.getByTestId('user-menu');
    await menu.waitFor();
    const texts = await menu.locator('[role=menuitem]').allTextContents();
    expect(texts.map((s) => s.replace(/\s+/g, ''))).toEqual([
      '在线客服', '使用教程', '官方网站', '主题模式跟随系统', '关于', '设置', '重新部署', '退出',
    ]);
    await page.getByTestId('theme-mode').click();
    await page.getByTestId('theme-dark').waitFor();
    await page.screenshot({ path: outputFile('frame-user-menu.png') });
    expect(await page.getByTestId('theme-system').textContent()).toContain('✓');
    await page.getByTestId('theme-dark').click();
    expect(await page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(true);
    expect(await page.evaluate(() => localStorage.getItem('tidewick-theme'))).toBe('dark');
    await menu.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'user-menu' }).click();
    await page.getByTestId('theme-mode').click();
    expect(await page.getByTestId('theme-current').count()).toBe(1);
    expect(await page.getByTestId('theme-dark').textContent()).toBe('深色✓');
    await page.screenshot({ path: outputFile('frame-dark.png') });
  });

  it('restores or maximises by the state the window is in when the button is pressed', async () => {
    const page = await open('#/');
    await expect.poll(() => commandNames(page)).toContain('plugin:window|is_maximized');
    // The window manager maximises the window behind the page's back.
    await setAnswer(page, 'plugin:window|is_maximized', true);
    await page.getByRole('button', { name: 'maximize' }).click();
    await expect.poll(() => commandNames(page)).toContain('plugin:window|unmaximize');
    expect(await commandNames(page)).not.toContain('plugin:window|maximize');
  });
});

describe('popup window', () => {
  it('has no frame, no global component and no toast area', async () => {
    // Without a configuration the page draws nothing.
    const page = await open('#/popup');
    await page.waitForFunction(() => document.getElementById('root')!.classList.contains('popup-window'));
    await page.waitForTimeout(300);
    expect(await page.getByTestId('popup-page').count()).toBe(0);
    expect(await page.locator('[data-testid=titlebar]').count()).toBe(0);
    expect(await page.locator('section[aria-label^="Notifications"]').count()).toBe(0);
    expect(await page.locator('#root').getAttribute('class')).toContain('popup-window');
    expect(await commandNames(page)).not.toContain('detect_platform');
  });

  it('differs from the main window, which has the toast area', async () => {
    const page = await open('#/');
    await page.getByTestId('titlebar').waitFor();
    expect(await page.locator('section[aria-label^="Notifications"]').count()).toBe(1);
    await expect.poll(() => commandNames(page)).toContain('detect_platform');
  });
});

// A small solid image for the notices; no request leaves the browser.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGNk+M/AwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==',
  'base64',
);

function popupHash(config: Record<string, unknown>) {
  const base64 = Buffer.from(JSON.stringify(config), 'utf8').toString('base64');
  return `#/popup?config=${encodeURIComponent(base64)}`;
}

// The notice page with its image served by the test: a PNG, or an error page.
async function openPopup(config: Record<string, unknown> | string, answers: Answers = {}, imageStatus = 200) {
  const hash = typeof config === 'string' ? config : popupHash(config);
  const page = await suite.open(hash, answers, {
    windowLabel: 'popup-window',
    prepare: (p) =>
      p.route('https://img.test/**', (route) =>
        route.fulfill(
          imageStatus === 200
            ? { status: 200, contentType: 'image/png', body: PNG }
            : { status: imageStatus, contentType: 'text/html', body: 'Not Found' },
        ),
      ),
  });
  return page;
}

// The events the page sent and the window operations, in order.
async function popupTrail(page: Page) {
  return (await calls(page))
    .filter((c) => c.cmd === 'plugin:event|emit' || c.cmd.startsWith('plugin:window|close') || c.cmd === 'plugin:shell|open')
    .map((c) => {
      const a = c.args as { event?: string; payload?: unknown; label?: string; path?: string };
      if (c.cmd === 'plugin:event|emit') return a.payload === null ? a.event : [a.event, a.payload];
      if (c.cmd === 'plugin:shell|open') return ['open', a.path];
      return `close ${a.label}`;
    });
}

const notice = {
  image_url: 'https://img.test/notice.png',
  size: { width: 360, height: 240 },
  click_action: { type: 'app_route', target: '/dashboard' },
};

describe('popup notice page', () => {
  it('shows the image, offers the days choice, and sends dismissed before closed', async () => {
    const page = await openPopup({ ...notice, close_behavior: { type: 'dismiss_days', dismiss_days: 3 } });
    await expect.poll(() => popupTrail(page)).toEqual(['popup-shown']);
    await page.getByTestId('popup-close').click();
    const menu = page.getByRole('menu');
    await menu.waitFor();
    expect(await menu.getByRole('menuitem').allTextContents()).toEqual(['关闭', '3天内不再提醒']);
    await page.screenshot({ path: outputFile('popup-menu.png') });
    await menu.getByRole('menuitem', { name: '3天内不再提醒' }).click();
    await expect.poll(() => popupTrail(page)).toEqual([
      'popup-shown',
      ['popup-dismissed', { type: 'days', dismissDays: 3 }],
      'popup-closed',
      'close popup-window',
    ]);
  });

  it('closes at once with a plain close control, sending only closed', async () => {
    const page = await openPopup({ ...notice, close_behavior: { type: 'normal' } });
    await expect.poll(() => popupTrail(page)).toEqual(['popup-shown']);
    await page.getByTestId('popup-close').click();
    await expect.poll(() => popupTrail(page)).toEqual(['popup-shown', 'popup-closed', 'close popup-window']);
    expect(await page.getByRole('menu').count()).toBe(0);
  });

  it('opens a clicked web address with its placeholders filled, then closes without closed', async () => {
    const page = await openPopup(
      { ...notice, click_action: { type: 'url', target: 'https://x.test/a?u={unionid}&p={PCID}&o={other}' } },
      { get_union_id_cmd: 4321, get_cached_pcid: 'AB12' },
    );
    await expect.poll(() => popupTrail(page)).toEqual(['popup-shown']);
    await page.getByTestId('popup-image').click({ position: { x: 100, y: 150 } });
    const url = 'https://x.test/a?u=4321&p=AB12&o={other}';
    await expect.poll(() => popupTrail(page)).toEqual([
      'popup-shown',
      ['popup-clicked', { action: 'url', target: url }],
      ['open', url],
      'close popup-window',
    ]);
  });

  it('never opens an address that is not a web address', async () => {
    const page = await openPopup({ ...notice, click_action: { type: 'url', target: 'file:///etc/passwd' } });
    await expect.poll(() => popupTrail(page)).toEqual(['popup-shown']);
    await page.getByTestId('popup-image').click({ position: { x: 100, y: 150 } });
    await expect.poll(() => popupTrail(page)).toEqual([
      'popup-shown',
      ['popup-clicked', { action: 'url', target: 'file:///etc/passwd' }],
      'close popup-window',
    ]);
  });

  it.each([
    ['an image that answers with an error', popupHash(notice), 404],
    ['a configuration that is not Base64 JSON', '#/popup?config=bm90IGpzb24%3D', 200],
  ])('closes without an event for %s', async (_name, hash, status) => {
    const page = await openPopup(hash, {}, status);
    await expect.poll(() => popupTrail(page)).toEqual(['close popup-window']);
    await page.waitForTimeout(300);
    expect(await popupTrail(page)).toEqual(['close popup-window']);
  });
});

describe('notices and reports in the main window', () => {
  const config = {
    cache_ttl_minutes: 60,
    popup: { ...notice, rules: { delay_seconds: 1 } },
  };

  async function openMain(answers: Answers = {}) {
    const page = await suite.open('#/', answers, {
      prepare: (p) =>
        p.addInitScript((c) => {
          localStorage.setItem('tidewick-remote-config-cache', JSON.stringify({ data: c, fetchedAt: Date.now() }));
        }, config),
    });
      return page;
  }

  const reported = async (page: Page) =>
    (await callsOf(page, 'send_pulsenote')).map((a) => a.m as number);

  it('reports the start, opens the notice after its delay at the bottom right, and reports its events', async () => {
    const page = await openMain({
      'plugin:window|get_all_windows': ['main'],
      'plugin:window|current_monitor': { size: { width: 2560, height: 1440 }, scaleFactor: 1.25 },
    });
    await expect.poll(() => commandNames(page), { timeout: 10_000 }).toContain('plugin:webview|create_webview_window');
    const all = await calls(page);
    const create = all.find((c) => c.cmd === 'plugin:webview|create_webview_window')!;
    const settings = all.find((c) => c.cmd === 'get_app_settings')!;
    expect(create.at - settings.at).toBeGreaterThanOrEqual(900);
    expect(create.args).toMatchObject({ label: 'popup-window', x: 1672, y: 864, width: 360, height: 240 });
    const hash = String((create.args as { url: string }).url).replace(/^index\.html/, '');
    const { image_url, click_action, size } = notice;
    expect(hash).toBe(popupHash({ image_url, click_action, size, close_behavior: { type: 'normal' } }));
    // The cached configuration's report may come before the start's, which waits for the reporter.
    const first = await reported(page);
    expect(first.filter((m) => m !== 108)).toEqual([3, 1]);
    expect(first.filter((m) => m === 108)).toHaveLength(1);
    await page.evaluate(() => {
      const emit = (window as unknown as { __emit: (e: string, p: unknown) => void }).__emit;
      emit('popup-shown', null);
      emit('popup-dismissed', { type: 'days', dismissDays: 7 });
      emit('popup-closed', null);
    });
    await expect.poll(async () => (await reported(page)).slice(first.length)).toEqual([109, 112, 111]);
    const history = JSON.parse((await page.evaluate(() => localStorage.getItem('tidewick-popup-history')))!);
    expect(history).toMatchObject({ count: 1, dismissedUntil: expect.stringMatching(/^\d{4}-\d\d-\d\d$/) });
  });

  it('sends the exit report before asking to exit', async () => {
    const page = await openMain({ get_app_settings: { close_to_tray: false, news_push_enabled: false } });
    await expect.poll(() => reported(page)).toEqual([3, 1]);
    await page.getByRole('button', { name: 'close' }).click();
    await expect.poll(() => commandNames(page)).toContain('request_exit');
    const names = (await calls(page))
      .map((c) => (c.cmd === 'send_pulsenote' ? `m${(c.args as { m: number }).m}` : c.cmd))
      .filter((n) => ['m4', 'request_exit', 'plugin:window|hide'].includes(n));
    expect(names).toEqual(['plugin:window|hide', 'm4', 'request_exit']);
  });

  it('gives a report service that never answers three seconds, then exits', async () => {
    const page = await openMain({
      send_pulsenote: 'hang',
      get_app_settings: { close_to_tray: false, news_push_enabled: false },
    });
    await expect.poll(() => reported(page)).toEqual([3]);
    await page.getByRole('button', { name: 'close' }).click();
    await expect.poll(() => commandNames(page), { timeout: 6000 }).toContain('request_exit');
    const all = await calls(page);
    const hide = all.find((c) => c.cmd === 'plugin:window|hide')!;
    const exit = all.find((c) => c.cmd === 'request_exit')!;
    expect(exit.at - hide.at).toBeGreaterThanOrEqual(2900);
    expect(exit.at - hide.at).toBeLessThan(3500);
  });
});
