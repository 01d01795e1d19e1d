// What the popup page needs besides drawing: reading its configuration from
// the window's address, filling a link's placeholders, the menu's entries.
import { buildConfig } from '../../config/buildConfig';
import { cachedOrNewPcid, interfaceLanguage } from '../../services/analytics';
import { invoke } from '../../services/bridge';
import type { ClickAction, CloseBehavior } from '../../services/remoteConfig';

export interface PopupWindowConfig {
  image_url?: string;
  click_action?: ClickAction;
  size?: { width: number; height: number };
  close_behavior?: CloseBehavior;
}

// The raw `config` value behind the fragment's first "?", percent-decoded;
// null when there is none.
export function configParam(hash: string): string | null {
  const q = hash.indexOf('?');
  if (q < 0) return null;
  const value = new URLSearchParams(hash.slice(q + 1)).get('config');
  return value ? value : null;
}

// Base64 -> UTF-8 -> JSON; throws on any failure.
export function decodePopupConfig(base64: string): PopupWindowConfig {
  const binary = atob(base64);
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  const text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  const value: unknown = JSON.parse(text);
  if (typeof value !== 'object' || value === null || Array.isArray(value))
    throw new Error('the popup configuration is not an object');
  return value as PopupWindowConfig;
}

export interface MenuEntry {
  id: 'close' | 'days' | 'forever';
  text: string;
  days?: number;
}

// Fixed texts, the same in every interface language.
export function menuEntries(behavior: CloseBehavior | undefined): MenuEntry[] {
  const type = behavior?.type ?? 'normal';
  if (type === 'normal') return [];
  const days = behavior?.dismiss_days || 7;
  const entries: MenuEntry[] = [{ id: 'close', text: '关闭' }];
  if (type === 'dismiss_days' || type === 'dismiss_forever')
    entries.push({ id: 'days', text: `${days}天内不再提醒`, days });
  if (type === 'dismiss_forever') entries.push({ id: 'forever', text: '不再提醒' });
  return entries;
}

async function placeholderValues(): Promise<Record<string, string>> {
  const [pcid, unionId, version, platform] = await Promise.all([
    cachedOrNewPcid().catch(() => ''),
    invoke<number>('get_union_id_cmd').catch(() => buildConfig.ids.defaultUnionId),
    invoke<string>('get_app_version').catch(() => '0.0.0'),
    invoke<{ os?: string }>('detect_platform').catch(() => ({ os: 'unknown' })),
  ]);
  return {
    unionid: String(unionId),
    pcid: pcid ?? '',
    version: String(version),
    appid: String(buildConfig.ids.appId),
    edition: buildConfig.edition,
    lang: interfaceLanguage(),
    os: platform?.os ?? 'unknown',
  };
}

// "{name}" of letters, digits and underscores: a known name (any case) gives
// its value, percent-encoded; an unknown one stays as it is.
export async function expandUrlPlaceholders(url: string): Promise<string> {
  if (!url.includes('{')) return url;
  const values = await placeholderValues();
  return url.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) => {
    const value = values[name.toLowerCase()];
    return value === undefined ? whole : encodeURIComponent(value);
  });
}

// Only web addresses go to the system handler.
export function isWebAddress(url: string): boolean {
  try {
    const scheme = new URL(url).protocol;
    return scheme === 'http:' || scheme === 'https:';
  } catch {
    return false;
  }
}
