// The web view's local and session storage. A missing key, a value that does
// not parse, and a storage that refuses access all read as absent; a write
// that fails is ignored.

export const StorageKeys = {
  language: 'tidewick-language',
  theme: 'tidewick-theme',
  remoteConfigCache: 'tidewick-remote-config-cache',
  manifestCache: 'tidewick-manifest-cache',
  userToken: 'tidewick_user_token',
  tokenExpireTime: 'tidewick_token_expire_time',
  loginWay: 'tidewick_login_way',
  autoUpdate: 'tidewick_auto_update',
  skippedVersion: 'tidewick_skipped_version',
  popupHistory: 'tidewick-popup-history',
  analyticsLaunched: 'tidewick-analytics-launched',
  tourState: 'ai_feature_tour_state',
  fragmentDialogDismissed: 'fragment_dialog_dismissed',
} as const;

type Area = 'local' | 'session';

function area(which: Area): Storage {
  return which === 'local' ? window.localStorage : window.sessionStorage;
}

export function readText(key: string, which: Area = 'local'): string | null {
  try {
    return area(which).getItem(key);
  } catch {
    return null;
  }
}

export function writeText(key: string, value: string, which: Area = 'local'): void {
  try {
    area(which).setItem(key, value);
  } catch {
    // A full or refused storage only loses the remembered value.
  }
}

export function removeKey(key: string, which: Area = 'local'): void {
  try {
    area(which).removeItem(key);
  } catch {
    // As above.
  }
}

// A JSON value, optionally checked for its expected shape.
export function readJson<T>(
  key: string,
  isValid: (v: unknown) => v is T = (v: unknown): v is T => v !== undefined,
  which: Area = 'local',
): T | null {
  const text = readText(key, which);
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return isValid(value) ? value : null;
  } catch {
    return null;
  }
}

export function writeJson(key: string, value: unknown, which: Area = 'local'): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  writeText(key, text, which);
}

// Whether local storage can be read at all (the language adoption stops when not).
export function localStorageReadable(): boolean {
  try {
    window.localStorage.getItem(StorageKeys.language);
    return true;
  } catch {
    return false;
  }
}

export interface TimedCache<T> {
  data: T;
  fetchedAt: number;
}

export function isTimedCache<T>(isData: (v: unknown) => v is T) {
  return (v: unknown): v is TimedCache<T> =>
    typeof v === 'object' &&
    v !== null &&
    isData((v as Record<string, unknown>).data) &&
    typeof (v as Record<string, unknown>).fetchedAt === 'number' &&
    Number.isFinite((v as Record<string, unknown>).fetchedAt);
}
