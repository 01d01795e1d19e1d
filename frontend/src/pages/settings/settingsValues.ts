// Reading and writing the four settings of the settings page: start at
// login (the shell's entry), close to tray and news push (the back end's
// settings file) and the automatic update check (the web view's storage).
import { invoke } from '../../services/bridge';
import { readText, StorageKeys, writeText } from '../../services/storage';
import { autostart } from '../../services/window';

export interface SettingsValues {
  autostart: boolean;
  closeToTray: boolean;
  newsPush: boolean;
}

// What the back end itself assumes when its file is missing: the page shows
// these until the values are read and keeps them when the read fails, so a
// switch never shows off for a setting that is in effect.
export const DEFAULT_SETTINGS: SettingsValues = {
  autostart: false,
  closeToTray: true,
  newsPush: true,
};

interface AppSettings {
  close_to_tray?: unknown;
  news_push_enabled?: unknown;
}

function flag(value: unknown, fallback: boolean): boolean {
  return typeof value === 'boolean' ? value : fallback;
}

// Both reads run at once; only when both answer are their values shown.
export async function readSettings(): Promise<SettingsValues> {
  try {
    const [enabled, app] = await Promise.all([
      autostart.isEnabled(),
      invoke<AppSettings | null>('get_app_settings'),
    ]);
    return {
      autostart: enabled === true,
      closeToTray: flag(app?.close_to_tray, DEFAULT_SETTINGS.closeToTray),
      newsPush: flag(app?.news_push_enabled, DEFAULT_SETTINGS.newsPush),
    };
  } catch {
    return DEFAULT_SETTINGS;
  }
}

export function writeSetting(name: keyof SettingsValues, value: boolean): Promise<unknown> {
  if (name === 'autostart') return value ? autostart.enable() : autostart.disable();
  const key = name === 'closeToTray' ? 'close_to_tray' : 'news_push_enabled';
  return invoke('set_app_setting', { key, value });
}

// On unless the user turned it off.
export function readAutoUpdate(): boolean {
  return readText(StorageKeys.autoUpdate) !== '0';
}

export function writeAutoUpdate(on: boolean): void {
  writeText(StorageKeys.autoUpdate, on ? '1' : '0');
}
