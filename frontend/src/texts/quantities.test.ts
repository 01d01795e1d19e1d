// The byte and uptime forms of the dashboard and the operating screens.
import { describe, expect, it } from 'vitest';
import { t } from './i18n';
import { formatBytes, formatUptime } from './quantities';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [Number.POSITIVE_INFINITY, '0 B'],
    [0.5, '0.5 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [1024 ** 2 * 1.25, '1.25 MB'],
    [6 * 1024 ** 3, '6 GB'],
    [1024 ** 3 * 7.999, '8 GB'],
    [1024 ** 3 * 15.456, '15.46 GB'],
    [3 * 1024 ** 5, '3072 TB'],
  ])('%d bytes read %s', (bytes, shown) => {
    expect(formatBytes(bytes)).toBe(shown);
  });
});

describe('formatUptime', () => {
  it.each([
    [null, '-'],
    [0, '0秒'],
    [59, '59秒'],
    [61, '1分钟'],
    [119, '1分钟'],
    [3660, '1小时 1分钟'],
    [90061, '1天 1小时'],
  ])('%s seconds read %s', (seconds, shown) => {
    expect(formatUptime(t, seconds)).toBe(shown);
  });
});
