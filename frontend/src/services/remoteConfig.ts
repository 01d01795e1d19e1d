// The maker's remote configuration: fetched only when the cached copy has
// outlived its own time-to-live, cached in local storage, and read by
// section. Every reader but the fetch reads the cache only.
import { buildConfig } from '../config/buildConfig';
import { buildConfigUrl } from '../config/configAddresses';
import { analytics } from './analytics';
import { errorText, invoke } from './bridge';
import { eventReporter } from './eventReporter';
import { readJson, StorageKeys } from './storage';

export type LocalisedText = Record<string, unknown>;

export interface PopupRules {
  valid_from?: string;
  valid_until?: string;
  time_windows?: { start: string; end: string }[];
  strategy?: string;
  interval_days?: number;
  max_show_count?: number;
  delay_seconds?: number | null;
}

export interface ClickAction {
  type: string;
  target: string;
}

export interface CloseBehavior {
  type: string;
  dismiss_days?: number;
}

export interface PopupConfig {
  image_url?: string;
  size?: { width: number; height: number };
  click_action?: ClickAction;
  close_behavior?: CloseBehavior;
  rules?: PopupRules;
}

export interface SourceEntry {
  url: string;
  eventId: number;
}

export interface PluginRule {
  builtinSince?: string;
  package?: string;
  pluginId?: string;
}

export interface DeploySection {
  showSecurityWarning?: boolean;
  plugins?: Record<string, PluginRule>;
  sources?: { node?: SourceEntry[]; npm?: SourceEntry[] };
}

export interface Recommendation {
  provider_id: string;
  priority?: number;
  badge_color?: string;
  badge?: LocalisedText;
  tagline?: LocalisedText;
}

export interface RemoteConfig {
  cache_ttl_minutes?: number | null;
  popup?: PopupConfig;
  deploy?: DeploySection;
  ai_recommendations?: Recommendation[];
  model_recommend_tiers?: { min_quota: number; default: string }[];
  model_sort?: string[];
}

export interface RemoteConfigCache {
  data: RemoteConfig;
  fetchedAt: number;
}

const DEFAULT_TTL_MINUTES = 60;

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

function isCache(v: unknown): v is RemoteConfigCache {
  return (
    isObject(v) &&
    isObject(v.data) &&
    typeof v.fetchedAt === 'number' &&
    Number.isFinite(v.fetchedAt)
  );
}

export function readRemoteConfigCache(): RemoteConfigCache | null {
  return readJson(StorageKeys.remoteConfigCache, isCache);
}

function cached(): RemoteConfig {
  return readRemoteConfigCache()?.data ?? {};
}

function ttlMs(config: RemoteConfig): number {
  const minutes = config.cache_ttl_minutes ?? DEFAULT_TTL_MINUTES;
  return Number(minutes) * 60_000;
}

// The current document, from the cache while it is fresh; a failed fetch
// falls back to the cache of any age. Never rejects.
export async function fetchRemoteConfig(now: () => number = Date.now): Promise<RemoteConfig | null> {
  const cache = readRemoteConfigCache();
  if (cache && now() - cache.fetchedAt < ttlMs(cache.data)) {
    eventReporter.report('POPUP_CONFIG_FETCH');
    analytics.track('popup_config_fetch', { status: 'cache_hit', has_popup: 'popup' in cache.data });
    return cache.data;
  }
  try {
    const url = await buildConfigUrl(buildConfig.api.remoteConfigUrl);
    const text = await invoke<string>('fetch_popup_config', { url });
    const data: unknown = JSON.parse(text);
    if (!isObject(data)) throw new Error('the remote configuration is not a JSON object');
    const record = JSON.stringify({ data, fetchedAt: now() });
    window.localStorage.setItem(StorageKeys.remoteConfigCache, record);
    eventReporter.report('POPUP_CONFIG_FETCH');
    analytics.track('popup_config_fetch', { status: 'success', has_popup: 'popup' in data });
    return data as RemoteConfig;
  } catch (e) {
    eventReporter.report('POPUP_CONFIG_FAIL');
    analytics.track('popup_config_fetch', { status: 'fail', error: errorText(e) });
    return cache?.data ?? null;
  }
}

export function getDeploySection(): DeploySection {
  const deploy = cached().deploy;
  return isObject(deploy) ? deploy : {};
}

// The entry of the interface language when it is a non-empty text, else the default.
export function localised(text: LocalisedText | undefined, language: string): string {
  if (!isObject(text)) return '';
  const own = text[language];
  if (typeof own === 'string' && own !== '') return own;
  return typeof text.default === 'string' ? text.default : '';
}

// At most two recommendations by priority; the provider the user already
// has configured is left out before the cut, so it never takes a place.
export function getRecommendations(configuredProviderId?: string): Recommendation[] {
  const list = cached().ai_recommendations;
  if (!Array.isArray(list)) return [];
  return list
    .filter((r) => isObject(r) && typeof r.provider_id === 'string')
    .filter((r) => r.provider_id !== configuredProviderId)
    .map((r, i) => ({ r, i, p: typeof r.priority === 'number' ? r.priority : 99 }))
    .sort((a, b) => a.p - b.p || a.i - b.i)
    .slice(0, 2)
    .map(({ r }) => ({ ...r, badge_color: r.badge_color ?? 'blue' }));
}

// The built-in platform's default model for the remaining quota.
export function pickTierDefault(quota: number, offered: string[]): string | null {
  const tiers = cached().model_recommend_tiers;
  if (!Array.isArray(tiers) || tiers.length === 0) return null;
  const sorted = tiers
    .filter((t) => isObject(t) && typeof t.min_quota === 'number' && typeof t.default === 'string')
    .sort((a, b) => b.min_quota - a.min_quota);
  const hit = sorted.find((t) => t.min_quota <= quota && offered.includes(t.default));
  if (hit) return hit.default;
  const last = sorted[sorted.length - 1];
  return last && offered.includes(last.default) ? last.default : null;
}

// Descending by id, digit runs compared by value (model-10 before model-9).
function compareIdsDescending(a: string, b: string): number {
  return b.localeCompare(a, 'en', { numeric: true });
}

export function orderModels<T extends { id: string }>(models: T[], pinnedId?: string | null): T[] {
  const sortList = cached().model_sort;
  const named = Array.isArray(sortList) ? sortList.filter((s) => typeof s === 'string') : [];
  const rank = (id: string) => {
    if (pinnedId && id === pinnedId) return -1;
    const i = named.indexOf(id);
    return i >= 0 ? i : named.length;
  };
  return [...models].sort((a, b) => {
    const ra = rank(a.id);
    const rb = rank(b.id);
    if (ra !== rb) return ra - rb;
    return ra === named.length ? compareIdsDescending(a.id, b.id) : 0;
  });
}

function cdnHost(): string {
  try {
    return new URL(buildConfig.api.cdnBaseUrl).hostname.toLowerCase();
  } catch {
    return '';
  }
}

// The download sources of one kind: the document's list when it has one,
// else the build's own address; never the CDN.
export function getSourceList(kind: 'node' | 'npm'): SourceEntry[] {
  const own = buildConfig.deploySources[kind];
  if (!own) return [];
  const listed = getDeploySection().sources?.[kind];
  let entries: SourceEntry[];
  if (Array.isArray(listed) && listed.length > 0) {
    entries = listed
      .filter(
        (e) =>
          isObject(e) &&
          typeof e.url === 'string' &&
          e.url.trim() !== '' &&
          Number.isInteger(e.eventId) &&
          e.eventId > 0,
      )
      .map((e) => ({ url: e.url.trim(), eventId: e.eventId }));
  } else {
    const url = own.trim();
    entries = url ? [{ url, eventId: 249 }] : [];
  }
  const host = cdnHost();
  return host ? entries.filter((e) => !e.url.toLowerCase().includes(host)) : entries;
}

function versionCore(version: string): string {
  const m = /\d+\.\d+[\d.]*/.exec(version);
  return m ? m[0] : version.trim();
}

export function compareDottedVersions(a: string, b: string): number {
  const pa = a.split('.').map((x) => Number(x) || 0);
  const pb = b.split('.').map((x) => Number(x) || 0);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const d = (pa[i] ?? 0) - (pb[i] ?? 0);
    if (d !== 0) return d;
  }
  return 0;
}

export interface PluginNeed {
  needed: boolean;
  package?: string;
  pluginId?: string;
}

// Whether a channel needs its plug-in with this platform version.
export function channelPluginRule(
  channel: { id: string; package?: string; pluginId?: string },
  platformVersion?: string | null,
): PluginNeed {
  const plugins = getDeploySection().plugins;
  const entry = isObject(plugins) ? plugins[channel.id] : undefined;
  if (isObject(entry)) {
    const rule = entry as PluginRule;
    if (typeof rule.builtinSince === 'string' && rule.builtinSince && platformVersion) {
      if (compareDottedVersions(versionCore(platformVersion), rule.builtinSince) >= 0)
        return { needed: false, pluginId: rule.pluginId };
    }
    return { needed: true, package: rule.package, pluginId: rule.pluginId };
  }
  if (channel.package) return { needed: true, package: channel.package, pluginId: channel.pluginId };
  return { needed: false, pluginId: channel.pluginId };
}
