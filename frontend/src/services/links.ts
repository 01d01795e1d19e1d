// Opens a web address with the system handler. Links to the maker's own sites
// carry the interface language so the site opens in the same language.
import { buildConfig } from '../config/buildConfig';
import { readText, StorageKeys } from './storage';
import { openExternal as shellOpen } from './window';

export function withLanguage(url: string, hosts: string[] = buildConfig.makerHosts): string {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return url;
  }
  if (!hosts.includes(parsed.hostname)) return url;
  const lang = readText(StorageKeys.language);
  if (lang === null) return url;
  parsed.searchParams.set('lang', lang);
  return parsed.toString();
}

export function openExternal(url: string): void {
  shellOpen(withLanguage(url)).catch(() => {});
}
