// Byte counts and the Gateway's uptime as the dashboard and the operating
// screens show them.
import type { Translate } from './i18n';

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

// 1536 -> "1.5 KB": two decimals at most, trailing zeros dropped.
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  const i = Math.min(Math.max(Math.floor(Math.log(bytes) / Math.log(1024)), 0), UNITS.length - 1);
  const value = Math.round((bytes / 1024 ** i) * 100) / 100;
  return `${value} ${UNITS[i]}`;
}

// The largest two units that say something; "-" while the uptime is unknown.
export function formatUptime(t: Translate, seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return '-';
  const days = Math.floor(seconds / 86400);
  const hours = Math.floor((seconds % 86400) / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  if (days > 0) return t('dashboard.days_hours', { days, hours });
  if (hours > 0) return t('dashboard.hours_minutes', { hours, minutes });
  if (minutes > 0) return t('dashboard.n_minutes', { minutes });
  return t('dashboard.n_seconds', { seconds });
}

// Used over total in percent, 0 when the total is unknown.
export function usedPercent(used: number, total: number): number {
  return total > 0 ? (used / total) * 100 : 0;
}
