// How the dashboard writes a running time and a byte count.
import type { Translate } from '../../texts/i18n';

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

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  const i = Math.min(Math.max(Math.floor(Math.log(bytes) / Math.log(1024)), 0), UNITS.length - 1);
  const value = Math.round((bytes / 1024 ** i) * 100) / 100;
  return `${value} ${UNITS[i]}`;
}
