import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, rejectWith, type Answer } from '../testing/fakeBridge';
import { analytics } from './analytics';
import { eventReporter } from './eventReporter';
import { readPopupHistory, shouldShowPopup, type PopupHistory } from './popupRules';
import {
  encodePopupConfig,
  onPopupClicked,
  onPopupDismissed,
  onPopupShown,
  popupPosition,
  registerPopupListeners,
  resetPopupState,
  runPopupCheck,
} from './popups';
import type { PopupConfig, PopupRules } from './remoteConfig';

// The UTC date 2026-03-10; times of day are set in local time where they matter.
const NOW = new Date(Date.UTC(2026, 2, 10, 12, 0));
const at = (hh: number, mm: number) => {
  const d = new Date(NOW);
  d.setHours(hh, mm, 0, 0);
  return d;
};

function record(over: Partial<PopupHistory> = {}): PopupHistory {
  return { count: 1, lastShown: '2026-03-01T08:00:00.000Z', ...over };
}

const popup = (rules: PopupRules): PopupConfig => ({ size: { width: 360, height: 240 }, rules });

let reports: unknown[];
let tracks: unknown[];

beforeEach(() => {
  reports = [];
  tracks = [];
  resetPopupState();
  vi.spyOn(eventReporter, 'report').mockImplementation((c) => void reports.push(c));
  vi.spyOn(analytics, 'track').mockImplementation((n, p) => void tracks.push(p === undefined ? [n] : [n, p]));
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.__TIDEWICK__;
  localStorage.clear();
});

describe('popup rules', () => {
  it.each<[string, PopupRules, PopupHistory | null, boolean, Date?]>([
    ['no rules, no history', {}, null, true],
    ['before valid_from', { valid_from: '2026-03-11' }, null, false],
    ['on valid_from', { valid_from: '2026-03-10' }, null, true],
    ['on valid_until', { valid_until: '2026-03-10' }, null, true],
    ['after valid_until', { valid_until: '2026-03-09' }, null, false],
    ['window end included', { time_windows: [{ start: '09:00', end: '18:00' }] }, null, true, at(18, 0)],
    ['one minute past the window', { time_windows: [{ start: '09:00', end: '18:00' }] }, null, false, at(18, 1)],
    ['window start included', { time_windows: [{ start: '09:00', end: '18:00' }] }, null, true, at(9, 0)],
    ['a window across midnight', { time_windows: [{ start: '22:00', end: '02:00' }] }, null, false, at(23, 0)],
    ['second window', { time_windows: [{ start: '01:00', end: '02:00' }, { start: '11:00', end: '13:00' }] }, null, true, at(12, 0)],
    ['dismissed for ever', {}, record({ dismissedForever: true }), false],
    ['dismissed through today', {}, record({ dismissedUntil: '2026-03-10' }), false],
    ['dismissal over', {}, record({ dismissedUntil: '2026-03-09' }), true],
    ['once, shown before', { strategy: 'once' }, record(), false],
    ['once, never shown', { strategy: 'once' }, record({ count: 0 }), true],
    ['daily, shown earlier today', { strategy: 'daily' }, record({ lastShown: '2026-03-10T00:01:00.000Z' }), false],
    ['daily, shown yesterday', { strategy: 'daily' }, record({ lastShown: '2026-03-09T23:59:00.000Z' }), true],
    ['every 3 days, two days ago', { strategy: 'interval_days', interval_days: 3 }, record({ lastShown: '2026-03-08T23:00:00.000Z' }), false],
    ['every 3 days, three days ago', { strategy: 'interval_days', interval_days: 3 }, record({ lastShown: '2026-03-07T23:00:00.000Z' }), true],
    ['unknown strategy', { strategy: 'sometimes' }, record({ count: 9 }), true],
    ['max count reached', { max_show_count: 2 }, record({ count: 2 }), false],
    ['max count reached, any strategy', { strategy: 'every_launch', max_show_count: 2 }, record({ count: 2 }), false],
    ['max count not reached', { max_show_count: 2 }, record({ count: 1 }), true],
  ])('%s', (_name, rules, history, expected, now = NOW) => {
    expect(shouldShowPopup(popup(rules), history, false, now)).toBe(expected);
  });

  it('every_launch shows once per run', () => {
    expect(shouldShowPopup(popup({ strategy: 'every_launch' }), record(), false, NOW)).toBe(true);
    expect(shouldShowPopup(popup({ strategy: 'every_launch' }), record(), true, NOW)).toBe(false);
  });

  it('keeps a 7-day dismissal through the seventh day and shows on the eighth', () => {
    installFakeBridge({});
    onPopupDismissed({ type: 'days', dismissDays: 7 }, NOW);
    const history = readPopupHistory();
    expect(history).toMatchObject({ count: 0, dismissedUntil: '2026-03-17', lastShown: NOW.toISOString() });
    const day = (n: number) => new Date(NOW.getTime() + n * 86_400_000);
    expect(shouldShowPopup(popup({}), history, false, day(7))).toBe(false);
    expect(shouldShowPopup(popup({}), history, false, day(8))).toBe(true);
  });

  it('reads the older form as its most recent record and writes one record back', () => {
    localStorage.setItem(
      'tidewick-popup-history',
      JSON.stringify({
        a: { count: 2, lastShown: '2026-03-01T00:00:00.000Z' },
        b: { count: 5, lastShown: '2026-03-05T00:00:00.000Z', dismissedUntil: '2026-03-06' },
        junk: 3,
      }),
    );
    expect(readPopupHistory()).toEqual({ count: 5, lastShown: '2026-03-05T00:00:00.000Z', dismissedUntil: '2026-03-06' });
    onPopupShown(NOW);
    expect(JSON.parse(localStorage.getItem('tidewick-popup-history')!)).toEqual({
      count: 6,
      lastShown: NOW.toISOString(),
      dismissedUntil: '2026-03-06',
    });
    localStorage.setItem('tidewick-popup-history', '{"count":');
    expect(readPopupHistory()).toBeNull();
  });
});

describe('popup window', () => {
  it('sits 16 from the right and 48 from the bottom in logical pixels', () => {
    expect(popupPosition({ size: { width: 2560, height: 1440 }, scaleFactor: 1.25 }, 360, 240)).toEqual({ x: 1672, y: 864 });
    expect(popupPosition(null, 360, 240)).toEqual({ x: 1544, y: 792 });
  });

  it('carries its configuration as Base64 of UTF-8 JSON, "+" included, through the address', () => {
    // "~~~>" encodes to "fn5+Pg==": a "+" that must survive the query.
    const config: PopupConfig = {
      image_url: 'https://img.example/a.png',
      click_action: { type: 'url', target: 'https://x.example/?q=通知~~~>' },
      size: { width: 360, height: 240 },
      rules: {},
    };
    const encoded = encodePopupConfig(config);
    expect(encoded).toContain('+');
    const param = new URLSearchParams(`config=${encodeURIComponent(encoded)}`).get('config')!;
    const json = new TextDecoder().decode(Uint8Array.from(atob(param), (c) => c.charCodeAt(0)));
    expect(JSON.parse(json)).toEqual({
      image_url: config.image_url,
      click_action: config.click_action,
      size: config.size,
      close_behavior: { type: 'normal' },
    });
  });
});

describe('popup check', () => {
  const shown = { cache_ttl_minutes: 60, popup: { ...popup({ delay_seconds: 2 }), image_url: 'https://img.example/a.png' } };

  function program(answers: Record<string, Answer>) {
    localStorage.setItem('tidewick-remote-config-cache', JSON.stringify({ data: shown, fetchedAt: Date.now() }));
    return installFakeBridge({
      'plugin:window|get_all_windows': ['main'],
      'plugin:window|current_monitor': { size: { width: 1920, height: 1080 }, scaleFactor: 1 },
      get_app_settings: { close_to_tray: true, news_push_enabled: true },
      ...answers,
    });
  }

  it('opens the window after the delay, once per run', async () => {
    vi.useFakeTimers();
    const bridge = program({});
    const check = runPopupCheck();
    await vi.advanceTimersByTimeAsync(1999);
    expect(bridge.named('plugin:webview|create_webview_window')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await check;
    const [args] = bridge.named('plugin:webview|create_webview_window');
    expect(args).toMatchObject({
      label: 'popup-window',
      width: 360,
      height: 240,
      x: 1544,
      y: 792,
      decorations: false,
      transparent: true,
      shadow: false,
      resizable: false,
      alwaysOnTop: true,
      skipTaskbar: true,
      focus: false,
    });
    expect(String(args!.url)).toMatch(/^index\.html#\/popup\?config=[A-Za-z0-9%]+$/);
    await runPopupCheck();
    expect(bridge.named('plugin:webview|create_webview_window')).toHaveLength(1);
  });

  it.each<[string, Record<string, Answer>]>([
    ['notices turned off', { get_app_settings: { news_push_enabled: false } }],
    ['settings unreadable', { get_app_settings: rejectWith('broken') }],
    ['a popup window already open', { 'plugin:window|get_all_windows': ['main', 'popup-window'] }],
  ])('opens nothing with %s', async (_name, answers) => {
    vi.useFakeTimers();
    const bridge = program(answers);
    const check = runPopupCheck();
    await vi.advanceTimersByTimeAsync(5000);
    await check;
    expect(bridge.named('plugin:webview|create_webview_window')).toEqual([]);
    if (_name !== 'a popup window already open') expect(reports).toEqual([]);
  });
});

describe('popup events in the main window', () => {
  it('counts a showing, then reports the dismissal before the close', async () => {
    const bridge = installFakeBridge({});
    registerPopupListeners();
    registerPopupListeners();
    bridge.fire('popup-shown', null);
    bridge.fire('popup-dismissed', { type: 'forever' });
    bridge.fire('popup-closed', null);
    expect(reports).toEqual(['POPUP_SHOW', 'POPUP_DISMISS', 'POPUP_CLOSE']);
    expect(tracks).toEqual([
      ['popup_show'],
      ['popup_close', { dismissed: true, dismiss_type: 'forever' }],
      ['popup_close'],
    ]);
    expect(readPopupHistory()).toMatchObject({ count: 1, dismissedForever: true });
  });

  it.each([
    ['a route', '/dashboard', ['navigate /dashboard']],
    ['the login dialog', 'dialog:login', ['login']],
  ])('shows and focuses the main window for %s', async (_name, target, expected) => {
    const bridge = installFakeBridge({});
    const done: string[] = [];
    await onPopupClicked(
      { action: 'app_route', target },
      { navigate: (r) => done.push(`navigate ${r}`), openLogin: () => done.push('login') },
    );
    expect(bridge.calls.map((c) => c.cmd)).toEqual(['plugin:window|show', 'plugin:window|set_focus']);
    expect(done).toEqual(expected);
    expect(tracks).toEqual([['popup_click', { action_type: 'app_route', target }]]);
  });

  it('does nothing more for an address the popup opened itself', async () => {
    const bridge = installFakeBridge({});
    await onPopupClicked({ action: 'url', target: 'https://x.example' });
    expect(reports).toEqual(['POPUP_CLICK']);
    expect(bridge.calls).toEqual([]);
  });
});
