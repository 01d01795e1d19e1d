// When a notice may be shown, and the one history record of showings and
// dismissals it is measured against. Dates are UTC, times of day local.
import type { PopupConfig } from './remoteConfig';
import { readJson, StorageKeys, writeJson } from './storage';

export interface PopupHistory {
  count: number;
  lastShown: string;
  dismissedForever?: boolean;
  dismissedUntil?: string;
}

const DAY_MS = 86_400_000;

function isRecord(v: unknown): v is PopupHistory {
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return false;
  const r = v as Record<string, unknown>;
  return typeof r.count === 'number' && typeof r.lastShown === 'string';
}

// The record, also from the older form (an object of records): its most
// recent record. Anything else reads as no history.
export function readPopupHistory(): PopupHistory | null {
  const value = readJson<unknown>(StorageKeys.popupHistory);
  if (isRecord(value)) return value;
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  let latest: PopupHistory | null = null;
  for (const r of Object.values(value)) {
    if (isRecord(r) && (!latest || r.lastShown > latest.lastShown)) latest = r;
  }
  return latest;
}

export function writePopupHistory(history: PopupHistory): void {
  writeJson(StorageKeys.popupHistory, history);
}

export function utcDate(at: Date): string {
  return at.toISOString().slice(0, 10);
}

function localTimeOfDay(at: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(at.getHours())}:${pad(at.getMinutes())}`;
}

function daysBetween(a: string, b: string): number {
  return Math.floor(Math.abs(Date.parse(`${a}T00:00:00Z`) - Date.parse(`${b}T00:00:00Z`)) / DAY_MS);
}

export function shouldShowPopup(
  popup: PopupConfig,
  history: PopupHistory | null,
  shownThisRun: boolean,
  now: Date = new Date(),
): boolean {
  const rules = popup.rules ?? {};
  const today = utcDate(now);
  if (rules.valid_from && today < rules.valid_from) return false;
  if (rules.valid_until && today > rules.valid_until) return false;
  const windows = Array.isArray(rules.time_windows) ? rules.time_windows : [];
  if (windows.length > 0) {
    const time = localTimeOfDay(now);
    // A window whose start is after its end never matches.
    if (!windows.some((w) => w.start <= w.end && w.start <= time && time <= w.end)) return false;
  }
  if (!history) return true;
  if (history.dismissedForever === true) return false;
  if (history.dismissedUntil && today <= history.dismissedUntil) return false;
  const lastDate = history.lastShown.slice(0, 10);
  switch (rules.strategy) {
    case 'once':
      if (history.count > 0) return false;
      break;
    case 'daily':
      if (lastDate === today) return false;
      break;
    case 'every_launch':
      if (shownThisRun) return false;
      break;
    case 'interval_days':
      if (rules.interval_days && daysBetween(lastDate, today) < rules.interval_days) return false;
      break;
  }
  if ((rules.max_show_count ?? 0) > 0 && history.count >= rules.max_show_count!) return false;
  return true;
}

// The date a dismissal for some days runs through.
export function dismissedUntil(now: Date, days: number): string {
  return utcDate(new Date(now.getTime() + days * DAY_MS));
}
