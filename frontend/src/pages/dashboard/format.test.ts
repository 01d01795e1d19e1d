import { describe, expect, it } from 'vitest';
import { t } from '../../texts/i18n';
import { formatBytes, formatUptime } from './format';

describe('dashboard formatting', () => {
  it.each([
    [90061, '1天 1小时'],
    [3660, '1小时 1分钟'],
    [119, '1分钟'],
    [59, '59秒'],
    [0, '0秒'],
    [null, '-'],
  ])('writes an uptime of %s s as %s', (seconds, text) => {
    expect(formatUptime(t, seconds)).toBe(text);
  });

  it.each([
    [0, '0 B'],
    [1, '1 B'],
    [1536, '1.5 KB'],
    [1024 ** 3 * 7.999, '8 GB'],
    [1024 ** 3 * 15.456, '15.46 GB'],
    [1024 ** 5 * 3, '3072 TB'],
  ])('writes %s bytes as %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});
