// The start-up page's inline script sets the theme before the start-up
// script runs; it must reach the same answer as applyTheme, and keep the
// popup window out of the drawn frame.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { StorageKeys } from '../services/storage';
import page from '../../index.html?raw';
import { applyTheme } from './theme';

const bootScript = page.match(/<script>([\s\S]*?)<\/script>/)![1];

function prepare(stored: string | null, systemDark: boolean, hash = '') {
  localStorage.clear();
  if (stored !== null) localStorage.setItem(StorageKeys.theme, stored);
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: systemDark && query === '(prefers-color-scheme: dark)',
  }));
  window.location.hash = hash;
  document.documentElement.className = '';
}

const dark = () => document.documentElement.classList.contains('dark');

describe('the start-up page theme', () => {
  afterEach(() => vi.unstubAllGlobals());

  const cases: [string | null, boolean][] = [
    [null, false],
    [null, true],
    ['light', true],
    ['dark', false],
    ['system', true],
    ['system', false],
    ['purple', true],
  ];

  it.each(cases)('stored %s, system dark %s: as applyTheme', (stored, systemDark) => {
    prepare(stored, systemDark);
    applyTheme();
    const expected = dark();
    prepare(stored, systemDark);
    new Function(bootScript)();
    expect(dark()).toBe(expected);
  });

  it('marks the popup window instead, which draws no frame', () => {
    prepare('dark', true, '#/popup');
    new Function(bootScript)();
    expect(document.documentElement.classList.contains('popup-window')).toBe(true);
    expect(dark()).toBe(false);
  });

  it('keeps the storage key of the theme', () => {
    expect(bootScript).toContain(`'${StorageKeys.theme}'`);
  });
});
