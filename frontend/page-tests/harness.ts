// Builds the application once, serves it on the loopback and opens it in
// Debian's Chromium with a fake program bridge in place of the shell's.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll } from 'vitest';
import { buildPages, MOUNT_PAGE, PAGE } from './build';

export const CHROMIUM = process.env.TW_CHROMIUM ?? '/usr/bin/chromium';
export const OUTPUT = process.env.TW_TEST_OUTPUT ?? resolve(__dirname, '../test-output');

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
};

export interface Served {
  url: string;
  close(): Promise<void>;
}

// Serves the application built once for the whole run (TW_PAGES_BUILD, made
// by `npm run build:pages`), or builds it for this file alone. With
// `mounts`, the build also holds page-tests/mount/index.html, which shows one
// part of a screen on its own (see mount.tsx); the shared build always has it.
export async function buildAndServe(options: { mounts?: boolean } = {}): Promise<Served> {
  const shared = process.env.TW_PAGES_BUILD;
  let dir: string;
  if (shared) {
    dir = resolve(shared);
    const wanted = options.mounts ? [PAGE, MOUNT_PAGE] : [PAGE];
    for (const page of wanted)
      if (!existsSync(join(dir, page))) throw new Error(`the shared build in ${dir} has no ${page}`);
  } else {
    dir = mkdtempSync(join(tmpdir(), 'tw-pages-'));
    await buildPages(dir, options);
  }
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    let file = normalize(join(dir, path));
    if (!file.startsWith(dir) || !existsSync(file) || statSync(file).isDirectory())
      file = join(dir, 'index.html');
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () =>
      new Promise<void>((ok) => {
        server.close(() => ok());
        if (!shared) rmSync(dir, { recursive: true, force: true });
      }),
  };
}

// Playwright starts the browser on a fresh temporary profile of its own.
export async function launch(): Promise<Browser> {
  return chromium.launch({
    executablePath: CHROMIUM,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

// What each command answers: a value, {reject: error}, "hang", or "defer"
// (the test settles the call later with settle()).
export type Answer = unknown | { reject: unknown } | 'hang' | 'defer';
export type Answers = Record<string, Answer>;

export const DEFAULT_ANSWERS: Answers = {
  is_tidewick_deployed: false,
  get_app_settings: { close_to_tray: true, news_push_enabled: true },
  detect_platform: { os: 'linux', arch: 'x86_64' },
  is_devtools_enabled: false,
  get_installer_language: null,
  update_tray_menu: null,
  request_exit: null,
  'plugin:app|version': '1.5.2',
  'plugin:window|is_maximized': false,
  generate_pcid: '0123456789ABCDEF0123456789ABCDEF',
  get_cached_pcid: '0123456789ABCDEF0123456789ABCDEF',
  get_union_id_cmd: 1111,
  get_client_device_id: { device_id: 1, member_id: 0, username: '', usericon: '', login_way: 1, user_token: 'device-token' },
  send_pulsenote: 1,
};

// Runs in the page before its own scripts.
function fakeBridge({ answers, windowLabel }: { answers: Answers; windowLabel: string }) {
  type Call = { cmd: string; args: unknown; at: number };
  const calls: Call[] = [];
  const listeners = new Map<string, Map<number, (e: unknown) => void>>();
  let nextId = 1;
  const w = window as unknown as Record<string, unknown>;
  w.__calls = calls;
  // A test may change an answer while the page runs.
  w.__answers = answers;
  w.__historyAtStart = window.history.length;
  const deferred = new Map<string, { ok: (v: unknown) => void; no: (e: unknown) => void }[]>();
  w.__settle = (cmd: string, outcome: 'resolve' | 'reject', value: unknown) => {
    const waiting = deferred.get(cmd)?.shift();
    if (!waiting) return false;
    (outcome === 'resolve' ? waiting.ok : waiting.no)(value);
    return true;
  };
  w.__emit = (event: string, payload: unknown) => {
    listeners.get(event)?.forEach((h, id) => h({ event, id, payload }));
  };
  const invoke = (cmd: string, args?: unknown) => {
    calls.push({ cmd, args, at: Date.now() });
    const a = Object.prototype.hasOwnProperty.call(answers, cmd) ? answers[cmd] : undefined;
    if (a === 'hang') return new Promise(() => {});
    if (a === 'defer')
      return new Promise((ok, no) => {
        if (!deferred.has(cmd)) deferred.set(cmd, []);
        deferred.get(cmd)!.push({ ok, no });
      });
    if (a && typeof a === 'object' && 'reject' in (a as object))
      return Promise.reject((a as { reject: unknown }).reject);
    if (cmd.startsWith('plugin:') || a !== undefined) return Promise.resolve(a ?? null);
    return Promise.reject(`Command ${cmd} not found`);
  };
  const listen = (event: string, handler: (e: unknown) => void) => {
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event)!.set(id, handler);
    return Promise.resolve(() => {
      listeners.get(event)?.delete(id);
      return Promise.resolve();
    });
  };
  Object.defineProperty(window, '__TIDEWICK__', {
    value: Object.freeze({ invoke, listen, windowLabel }),
  });
}

// Where the fake clock starts: 2026-01-05 09:00 local time.
export const CLOCK_START_MS = new Date('2026-01-05T09:00:00').getTime();
export const CLOCK_START_S = Math.floor(CLOCK_START_MS / 1000);

export interface OpenOptions {
  fakeClock?: boolean;
  windowLabel?: string;
  prepare?: (page: Page) => Promise<unknown>;
}

export async function openApp(
  browser: Browser,
  baseUrl: string,
  hash: string,
  answers: Answers = {},
  options: OpenOptions = {},
): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 908, height: 688 } });
  const page = await context.newPage();
  if (options.fakeClock) {
    // Time stands still until the test moves it. The fake clock runs from
    // `install` until `pauseAt`: starting it a minute early leaves a busy
    // machine room between the two, and the page still starts 1 s after
    // CLOCK_START_MS.
    await page.clock.install({ time: CLOCK_START_MS + 1000 - 60_000 });
    await page.clock.pauseAt(CLOCK_START_MS + 1000);
  }
  await page.addInitScript(fakeBridge, {
    answers: { ...DEFAULT_ANSWERS, ...answers },
    windowLabel: options.windowLabel ?? 'main',
  });
  await options.prepare?.(page);
  await page.goto(`${baseUrl}${hash}`);
  return page;
}

export async function calls(page: Page): Promise<{ cmd: string; args: unknown; at: number }[]> {
  return page.evaluate(() => (window as unknown as { __calls: [] }).__calls.slice());
}

// Settles the oldest deferred call of the command; false when none waits.
export async function settle(page: Page, cmd: string, outcome: 'resolve' | 'reject', value: unknown): Promise<boolean> {
  return page.evaluate(
    ([c, o, v]) =>
      (window as unknown as { __settle: (c: unknown, o: unknown, v: unknown) => boolean }).__settle(c, o, v),
    [cmd, outcome, value] as const,
  );
}

export function outputFile(name: string): string {
  const dir = join(OUTPUT, 'frontend');
  mkdirSync(dir, { recursive: true });
  return join(dir, name);
}

// The recorded arguments of each call of one command.
export async function callsOf(page: Page, cmd: string): Promise<Record<string, unknown>[]> {
  return (await calls(page)).filter((c) => c.cmd === cmd).map((c) => c.args as Record<string, unknown>);
}

export async function countOf(page: Page, cmd: string): Promise<number> {
  return (await callsOf(page, cmd)).length;
}

// When (page clock, ms) each call of one command was made.
export async function callTimes(page: Page, cmd: string): Promise<number[]> {
  return (await calls(page)).filter((c) => c.cmd === cmd).map((c) => c.at);
}

// The commands called so far, in order.
export async function commandNames(page: Page): Promise<string[]> {
  return (await calls(page)).map((c) => c.cmd);
}

// Sends a back-end event to the page's listeners.
export async function emit(page: Page, event: string, payload: unknown = null): Promise<void> {
  await page.evaluate(
    ([e, p]) => (window as unknown as { __emit: (e: unknown, p: unknown) => void }).__emit(e, p),
    [event, payload] as const,
  );
}

// The toasts shown. The toaster draws on timers of its own: under a fake
// clock each look moves it a little.
export async function toasts(page: Page, fakeClock = true): Promise<string[]> {
  if (fakeClock) await page.clock.runFor(100);
  return page.locator('[data-sonner-toast]').allTextContents();
}

// Local storage as the page finds it on its first load (a prepare step);
// a reload keeps what the page stored since.
export function seedStorage(items: Record<string, string>) {
  return async (page: Page) => {
    await page.addInitScript((entries) => {
      if (sessionStorage.getItem('__seeded')) return;
      sessionStorage.setItem('__seeded', '1');
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, items);
  };
}

// A login kept from an earlier run: its way, token and expiry in seconds.
export function storedLogin(expiry: number, way = '2', token = 'user-token-1'): Record<string, string> {
  return { tidewick_login_way: way, tidewick_user_token: token, tidewick_token_expire_time: String(expiry) };
}

// Changes what a command answers from now on.
export async function setAnswer(page: Page, cmd: string, value: Answer): Promise<void> {
  await page.evaluate(
    ([c, v]) => ((window as unknown as { __answers: Answers }).__answers[c as string] = v),
    [cmd, value] as const,
  );
}

// One built application and browser for a test file; each test's pages are
// closed after it. With `mounts`, openPart shows one part of a screen on its
// own (see mount/mount.tsx).
export function pageSuite(options: { mounts?: boolean } = {}) {
  let served: Served;
  let browser: Browser;
  const pages: Page[] = [];
  beforeAll(async () => {
    served = await buildAndServe(options);
    browser = await launch();
  });
  afterEach(async () => {
    while (pages.length) await pages.pop()!.context().close();
  });
  afterAll(async () => {
    await browser?.close();
    await served?.close();
  });
  const openAt = async (path: string, hash: string, answers: Answers, opts: OpenOptions) => {
    const page = await openApp(browser, `${served.url}${path}`, hash, answers, opts);
    pages.push(page);
    return page;
  };
  return {
    get url() {
      return served.url;
    },
    open: (hash: string, answers: Answers = {}, opts: OpenOptions = {}) => openAt('', hash, answers, opts),
    openPart: (part: string, answers: Answers = {}, opts: OpenOptions = {}) =>
      openAt('page-tests/mount/index.html', `#${part}`, answers, opts),
  };
}

export type PageSuite = ReturnType<typeof pageSuite>;

// Opens the dashboard and switches to one of its tabs; returns once the
// tab's body shows.
export async function openDashboardTab(
  suite: PageSuite,
  tab: string,
  answers: Answers = {},
  options: OpenOptions = {},
): Promise<Page> {
  const page = await suite.open('#/dashboard', answers, options);
  await page.getByTestId(`tab-${tab}`).click();
  await page.locator(`[data-testid=dashboard-body][data-tab=${tab}]`).waitFor();
  return page;
}
