// The CDN manifest's local one-hour cache.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { StorageKeys } from '../services/storage';
import { installFakeBridge, rejectWith, type Answer } from '../testing/fakeBridge';
import { fetchCdnManifest } from './appStore';

const NOW = Date.UTC(2026, 0, 1, 12, 0, 0);
const MINUTE = 60_000;
const CACHED = '{"version":"cached"}';
const FETCHED = '{"version":"fetched"}';

function cache(data: unknown, ageMinutes: number) {
  localStorage.setItem(StorageKeys.manifestCache, JSON.stringify({ data, fetchedAt: NOW - ageMinutes * MINUTE }));
}

function bridge(manifest: Answer) {
  return installFakeBridge({ get_union_id_cmd: 7, get_app_version: '1.5.2', fetch_cdn_manifest: manifest });
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
  delete window.__TIDEWICK__;
});

describe('fetchCdnManifest', () => {
  it('answers from a cache younger than an hour without asking, and asks once it is older', async () => {
    cache(CACHED, 59);
    const fresh = bridge(FETCHED);
    expect(await fetchCdnManifest()).toBe(CACHED);
    expect(fresh.named('fetch_cdn_manifest')).toHaveLength(0);

    cache(CACHED, 61);
    const old = bridge(FETCHED);
    expect(await fetchCdnManifest()).toBe(FETCHED);
    expect(old.named('fetch_cdn_manifest')).toHaveLength(1);
    expect(old.named('fetch_cdn_manifest')[0]?.url).toContain('u=7');
    expect(JSON.parse(localStorage.getItem(StorageKeys.manifestCache) ?? '')).toEqual({ data: FETCHED, fetchedAt: NOW });
  });

  it('falls back to a stale cache when the fetch fails or answers no JSON, and fails without one', async () => {
    for (const failing of [rejectWith('timed out'), '<html>busy</html>']) {
      cache(CACHED, 61);
      bridge(failing);
      expect(await fetchCdnManifest()).toBe(CACHED);
      expect(JSON.parse(localStorage.getItem(StorageKeys.manifestCache) ?? '').data).toBe(CACHED);
    }
    localStorage.clear();
    bridge(rejectWith('timed out'));
    await expect(fetchCdnManifest()).rejects.toBe('timed out');
  });

  it('counts a cache whose data is not JSON as absent, fresh or stale', async () => {
    cache('not json {', 5);
    const fresh = bridge(FETCHED);
    expect(await fetchCdnManifest()).toBe(FETCHED);
    expect(fresh.named('fetch_cdn_manifest')).toHaveLength(1);

    cache('not json {', 90);
    bridge(rejectWith('offline'));
    await expect(fetchCdnManifest()).rejects.toBe('offline');
  });
});
