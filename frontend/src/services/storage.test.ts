import { afterEach, describe, expect, it, vi } from 'vitest';
import { isTimedCache, readJson, readText, writeJson, writeText } from './storage';

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
  sessionStorage.clear();
});

const isHistory = (v: unknown): v is { count: number } =>
  typeof v === 'object' && v !== null && typeof (v as { count?: unknown }).count === 'number';

describe('storage rules', () => {
  it('reads missing, unparsable and wrongly shaped values as absent', () => {
    expect(readJson('k', isHistory)).toBeNull();
    localStorage.setItem('k', '{"count": 2');
    expect(readJson('k', isHistory)).toBeNull();
    localStorage.setItem('k', '{"count":"2"}');
    expect(readJson('k', isHistory)).toBeNull();
    localStorage.setItem('k', '{"count":2}');
    expect(readJson('k', isHistory)).toEqual({ count: 2 });
  });

  it('writes compact JSON and keeps local and session apart', () => {
    writeJson('k', { a: [1, 2], b: 'x' });
    expect(localStorage.getItem('k')).toBe('{"a":[1,2],"b":"x"}');
    writeText('s', '1', 'session');
    expect(readText('s', 'session')).toBe('1');
    expect(readText('s')).toBeNull();
  });

  it('falls back to absent when storage refuses access, and ignores failed writes', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(readText('tidewick-language')).toBeNull();
    expect(readJson('k')).toBeNull();
    expect(() => writeText('k', 'v')).not.toThrow();
    expect(() => writeJson('k', { a: 1 })).not.toThrow();
  });

  it('accepts a timed cache only with data of the right kind and a numeric time', () => {
    const isCache = isTimedCache((v: unknown): v is string => typeof v === 'string');
    expect(isCache({ data: '{}', fetchedAt: 1 })).toBe(true);
    expect(isCache({ data: {}, fetchedAt: 1 })).toBe(false);
    expect(isCache({ data: '{}', fetchedAt: '1' })).toBe(false);
    expect(isCache({ data: '{}' })).toBe(false);
  });
});
