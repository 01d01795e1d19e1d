import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, rejectWith, type Answer } from '../testing/fakeBridge';
import { analytics } from './analytics';
import { eventReporter } from './eventReporter';
import {
  channelPluginRule,
  fetchRemoteConfig,
  getRecommendations,
  getSourceList,
  orderModels,
  pickTierDefault,
  type RemoteConfig,
} from './remoteConfig';

const NOW = 1_750_000_000_000;
const MIN = 60_000;

function cache(data: RemoteConfig, ageMs = 0) {
  localStorage.setItem('tidewick-remote-config-cache', JSON.stringify({ data, fetchedAt: NOW - ageMs }));
}

let reports: unknown[];
let tracks: unknown[];

beforeEach(() => {
  reports = [];
  tracks = [];
  vi.spyOn(eventReporter, 'report').mockImplementation((c) => void reports.push(c));
  vi.spyOn(analytics, 'track').mockImplementation((n, p) => void tracks.push([n, p]));
});

afterEach(() => {
  vi.restoreAllMocks();
  delete window.__TIDEWICK__;
  localStorage.clear();
});

function service(answer: Answer) {
  return installFakeBridge({
    get_union_id_cmd: 1234,
    get_app_version: '1.5.2',
    fetch_popup_config: answer,
  });
}

describe('fetching the remote configuration', () => {
  it('uses a cache younger than its own time-to-live', async () => {
    const bridge = service('{}');
    cache({ cache_ttl_minutes: 5, popup: {} }, 4 * MIN);
    await expect(fetchRemoteConfig(() => NOW)).resolves.toEqual({ cache_ttl_minutes: 5, popup: {} });
    expect(bridge.named('fetch_popup_config')).toEqual([]);
    expect(reports).toEqual(['POPUP_CONFIG_FETCH']);
    expect(tracks).toEqual([['popup_config_fetch', { status: 'cache_hit', has_popup: true }]]);
  });

  it('fetches an older one with the channel and version in the address, and caches it', async () => {
    const bridge = service('{"model_sort":["a"]}');
    cache({ cache_ttl_minutes: 5 }, 6 * MIN);
    await expect(fetchRemoteConfig(() => NOW)).resolves.toEqual({ model_sort: ['a'] });
    const url = new URL(String(bridge.named('fetch_popup_config')[0]!.url));
    expect([url.searchParams.get('a'), url.searchParams.get('u'), url.searchParams.get('v')]).toEqual([
      '701',
      '1234',
      '1.5.2',
    ]);
    expect(JSON.parse(localStorage.getItem('tidewick-remote-config-cache')!)).toEqual({
      data: { model_sort: ['a'] },
      fetchedAt: NOW,
    });
    expect(tracks).toEqual([['popup_config_fetch', { status: 'success', has_popup: false }]]);
  });

  it.each([
    ['the command failing', rejectWith('HTTP 500')],
    ['a malformed document', '{"popup":'],
    ['a document that is no object', '[1,2]'],
  ])('falls back to the stale cache with %s', async (_name, answer) => {
    service(answer);
    cache({ cache_ttl_minutes: 5, model_sort: ['old'] }, 6 * MIN);
    await expect(fetchRemoteConfig(() => NOW)).resolves.toEqual({ cache_ttl_minutes: 5, model_sort: ['old'] });
    expect(reports).toEqual(['POPUP_CONFIG_FAIL']);
    expect(tracks[0]).toEqual(['popup_config_fetch', { status: 'fail', error: expect.any(String) }]);
  });

  it('answers none without a cache, and a TTL of 0 always fetches', async () => {
    const bridge = service(rejectWith('offline'));
    await expect(fetchRemoteConfig(() => NOW)).resolves.toBeNull();
    cache({ cache_ttl_minutes: 0 }, 0);
    await fetchRemoteConfig(() => NOW);
    expect(bridge.named('fetch_popup_config')).toHaveLength(2);
  });

  it('defaults the time-to-live to 60 minutes', async () => {
    const bridge = service('{}');
    cache({}, 59 * MIN);
    await fetchRemoteConfig(() => NOW);
    cache({ cache_ttl_minutes: null }, 61 * MIN);
    await fetchRemoteConfig(() => NOW);
    expect(bridge.named('fetch_popup_config')).toHaveLength(1);
  });
});

describe('section readers', () => {
  it('read empty sections without a cache', () => {
    expect(getRecommendations()).toEqual([]);
    expect(pickTierDefault(100, ['m'])).toBeNull();
    expect(getSourceList('node')).toEqual([{ url: 'https://nodejs.org/dist', eventId: 249 }]);
    expect(channelPluginRule({ id: 'qqbot', package: '@x/qq', pluginId: 'qq' })).toEqual({
      needed: true,
      package: '@x/qq',
      pluginId: 'qq',
    });
    expect(channelPluginRule({ id: 'feishu', pluginId: 'fs' })).toEqual({ needed: false, pluginId: 'fs' });
  });

  it('sort recommendations stably by priority, leaving out the configured provider before the cut', () => {
    cache({
      ai_recommendations: [
        { provider_id: 'a' },
        { provider_id: 'b', priority: 1 },
        { provider_id: 'c', priority: 1, badge_color: 'red' },
        { provider_id: 'd', priority: 5 },
      ],
    });
    expect(getRecommendations().map((r) => r.provider_id)).toEqual(['b', 'c']);
    expect(getRecommendations('b').map((r) => [r.provider_id, r.badge_color])).toEqual([
      ['c', 'red'],
      ['d', 'blue'],
    ]);
  });

  it.each([
    [500, ['big', 'mid', 'small'], 'big'],
    [150, ['big', 'mid', 'small'], 'mid'],
    [150, ['big', 'small'], 'small'],
    [10, ['big', 'mid', 'small'], 'small'],
    [10, ['big'], null],
  ])('tier rule: quota %d with %j offered gives %s', (quota, offered, expected) => {
    cache({
      model_recommend_tiers: [
        { min_quota: 0, default: 'small' },
        { min_quota: 300, default: 'big' },
        { min_quota: 100, default: 'mid' },
      ],
    });
    expect(pickTierDefault(quota, offered)).toBe(expected);
  });

  it('orders models: pinned, then the listed order, then ids descending by number', () => {
    cache({ model_sort: ['y', 'x'] });
    const ids = ['model-9', 'x', 'model-10', 'pin', 'y', 'alpha'].map((id) => ({ id }));
    expect(orderModels(ids, 'pin').map((m) => m.id)).toEqual([
      'pin',
      'y',
      'x',
      'model-10',
      'model-9',
      'alpha',
    ]);
  });

  it('take listed sources that are valid and not on the CDN', () => {
    cache({
      deploy: {
        sources: {
          node: [
            { url: ' https://mirror.example/node/ ', eventId: 207 },
            { url: '  ', eventId: 208 },
            { url: 'https://m2.example', eventId: 0 },
            { url: 'https://m3.example', eventId: 2.5 },
            { url: 'https://CDN.kzqtidewick.com/node', eventId: 209 },
          ],
          npm: [],
        },
      },
    });
    expect(getSourceList('node')).toEqual([{ url: 'https://mirror.example/node/', eventId: 207 }]);
    expect(getSourceList('npm')).toEqual([{ url: 'https://registry.npmjs.org', eventId: 249 }]);
  });

  it.each([
    ['2026.3.1', false],
    ['tidewick 2026.2.10 (abc)', false],
    ['2026.2.9', true],
    ['2026.2', true],
    [null, true],
  ])('channel plug-in with platform %s needed: %s', (version, needed) => {
    cache({ deploy: { plugins: { qqbot: { builtinSince: '2026.2.10', package: '@x/qq', pluginId: 'qq' } } } });
    const rule = channelPluginRule({ id: 'qqbot', package: '@y/own', pluginId: 'own' }, version);
    expect(rule).toEqual(needed ? { needed, package: '@x/qq', pluginId: 'qq' } : { needed, pluginId: 'qq' });
  });
});
