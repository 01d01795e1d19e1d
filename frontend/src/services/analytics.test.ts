import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, rejectWith, type Answer } from '../testing/fakeBridge';
import { AnalyticsManager, SessionManager } from './analytics';
import { parseStoreLines, startAnalytics, toStoreLines } from './ga4Provider';

const GA4 = { measurementId: 'G-TEST', apiSecret: 'secret' };

// The program's side: identity commands and a pending store kept in memory.
function program(extra: Record<string, Answer> = {}) {
  const store = { text: '' };
  const bridge = installFakeBridge({
    get_cached_pcid: 'PCID',
    'plugin:app|version': '1.5.2',
    get_union_id_cmd: 1234,
    detect_platform: { os: 'linux', os_version: '12' },
    is_ga4_debug_enabled: false,
    send_ga4_event: 204,
    analytics_store_read_pending: () => store.text,
    analytics_store_clear: () => {
      store.text = '';
      return null;
    },
    analytics_store_append: (a: Record<string, unknown> | undefined) => {
      store.text += String(a!.lines);
      return null;
    },
    ...extra,
  });
  const batches = () =>
    bridge.named('send_ga4_event').map((a) => JSON.parse(String(a!.payload)) as {
      client_id: string;
      user_id?: string;
      events: { name: string; params: Record<string, unknown> }[];
    });
  return { bridge, store, batches, sent: () => batches().flatMap((b) => b.events) };
}

let clock = 1_700_000_000_000;
const now = () => clock;
let managers: AnalyticsManager[] = [];

function manager() {
  const m = new AnalyticsManager(new SessionManager(now), now);
  managers.push(m);
  return m;
}

beforeEach(() => {
  vi.useFakeTimers();
  clock = 1_700_000_000_000;
});

afterEach(() => {
  managers.forEach((m) => m.destroy());
  managers = [];
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.__TIDEWICK__;
  localStorage.clear();
});

describe('analytics without a GA4 configuration', () => {
  it('sends and stores nothing, however much is tracked', async () => {
    const { bridge } = program();
    const m = manager();
    await startAnalytics(undefined, m);
    for (let i = 0; i < 1000; i++) m.track('page_view', { page: 'deploy' });
    await m.flush();
    const names = bridge.calls.map((c) => c.cmd);
    expect(names.filter((n) => n.startsWith('analytics_store') || n === 'send_ga4_event')).toEqual([]);
    expect(names).not.toContain('is_ga4_debug_enabled');
  });
});

describe('GA4 provider', () => {
  it('keeps the first 50 early events and sends them after the stored ones and session_start', async () => {
    const { store, sent } = program();
    store.text = toStoreLines([{ name: 'stored', params: { session_id: 1 } }]);
    const m = manager();
    for (let i = 0; i < 60; i++) m.track(`early_${i}`);
    await startAnalytics(GA4, m);
    await vi.advanceTimersByTimeAsync(0);
    const names = sent().map((e) => e.name);
    expect(names).toEqual([
      'stored',
      'session_start',
      ...Array.from({ length: 50 }, (_, i) => `early_${i}`),
    ]);
    expect(store.text).toBe('');
    expect(sent()[1].params).toEqual({ session_id: Math.floor(clock / 1000), engagement_time_msec: 1 });
  });

  it('expands parameters: properties, debug flag, booleans as 1/0, no nulls', async () => {
    localStorage.setItem('tidewick-language', 'en');
    const { sent, batches } = program({ is_ga4_debug_enabled: true });
    const m = manager();
    await startAnalytics(GA4, m);
    m.setUserId('user-7');
    m.track('app_start', { is_first_launch: true, retried: false, error: null, gone: undefined, os: 'own' });
    await vi.advanceTimersByTimeAsync(0);
    const [session, appStart] = sent();
    expect(session.params).not.toHaveProperty('debug_mode');
    expect(appStart.params).toEqual({
      session_id: Math.floor(clock / 1000),
      engagement_time_msec: 1,
      app_version: '1.5.2',
      os: 'own',
      os_version: '12',
      edition: 'cn',
      union_id: 1234,
      locale: 'en',
      debug_mode: 1,
      is_first_launch: 1,
      retried: 0,
    });
    expect(batches()[batches().length - 1]).toMatchObject({ client_id: 'PCID', user_id: 'user-7' });
    expect(batches()[0]).not.toHaveProperty('user_id');
  });

  it('sends what arrives during a batch as batches of at most 25', async () => {
    let release!: () => void;
    let first = true;
    const { batches } = program({
      send_ga4_event: () => {
        if (!first) return 204;
        first = false;
        return new Promise<number>((r) => (release = () => r(204)));
      },
    });
    const m = manager();
    await startAnalytics(GA4, m);
    for (let i = 0; i < 30; i++) m.track(`e${i}`);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(batches().map((b) => b.events.length)).toEqual([1, 25, 5]);
  });

  it('keeps a batch that could not be sent and sends it at the next start', async () => {
    const failing = program({ send_ga4_event: rejectWith('offline') });
    const m1 = manager();
    await startAnalytics(GA4, m1);
    m1.track('deploy_start', { is_redeploy: true });
    await vi.advanceTimersByTimeAsync(0);
    const lines = failing.store.text;
    expect(lines.endsWith('\n')).toBe(true);
    expect(lines.split('\n').filter(Boolean).map((l) => JSON.parse(l).name)).toEqual([
      'session_start',
      'deploy_start',
    ]);
    m1.destroy();

    const next = program();
    next.store.text = lines;
    await startAnalytics(GA4, manager());
    await vi.advanceTimersByTimeAsync(0);
    expect(next.sent().map((e) => e.name)).toEqual(['session_start', 'deploy_start', 'session_start']);
    expect(next.sent()[1].params.is_redeploy).toBe(1);
    expect(next.store.text).toBe('');
  });

  it('keeps the store when it cannot be read back', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { store, sent } = program({ analytics_store_clear: rejectWith('locked') });
    store.text = toStoreLines([{ name: 'stored', params: {} }]);
    await startAnalytics(GA4, manager());
    await vi.advanceTimersByTimeAsync(0);
    expect(sent().map((e) => e.name)).toEqual(['session_start']);
    expect(store.text).not.toBe('');
    expect(warn).toHaveBeenCalledWith('[Analytics:GA4] 加载离线缓存失败:', 'locked');
  });

  it('starts a new session after 30 minutes without an event', async () => {
    const { sent } = program();
    const m = manager();
    await startAnalytics(GA4, m);
    const sessionIds = () => sent().map((e) => e.params.session_id);
    m.track('a');
    clock += 29 * 60_000;
    m.track('b');
    clock += 31 * 60_000;
    m.track('c');
    await vi.advanceTimersByTimeAsync(0);
    const [start, a, b, c] = sessionIds();
    expect([a, b]).toEqual([start, start]);
    expect(c).toBe(Math.floor(clock / 1000));
  });

  it('stays unstarted when the version cannot be read, holding at most 50 events', async () => {
    const { bridge } = program({ 'plugin:app|version': rejectWith('no shell') });
    const m = manager();
    await expect(startAnalytics(GA4, m)).rejects.toBe('no shell');
    for (let i = 0; i < 60; i++) m.track('x');
    await m.flush();
    expect(bridge.named('send_ga4_event')).toEqual([]);
  });
});

describe('pending store lines', () => {
  it('skips a torn last line and other non-events, and stops at the limit', () => {
    const good = toStoreLines([
      { name: 'a', params: { x: 1 } },
      { name: 'b', params: {} },
    ]);
    const text = good + '{"name":"","params":{}}\n[1]\n{"name":"c"}\n' + '{"name":"torn","par';
    expect(parseStoreLines(text)).toEqual([
      { name: 'a', params: { x: 1 } },
      { name: 'b', params: {} },
    ]);
    const many = toStoreLines(Array.from({ length: 6000 }, (_, i) => ({ name: `e${i}`, params: {} })));
    const back = parseStoreLines(many);
    expect(back).toHaveLength(5000);
    expect(back[back.length - 1].name).toBe('e4999');
  });
});
