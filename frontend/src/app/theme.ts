// Light, dark or following the system. The page is dark by the class `dark`
// on the root element; a "system" choice follows the system's changes at once.
import { readText, StorageKeys, writeText } from '../services/storage';

export type ThemeChoice = 'light' | 'dark' | 'system';

export function storedTheme(): ThemeChoice {
  const v = readText(StorageKeys.theme);
  return v === 'light' || v === 'dark' || v === 'system' ? v : 'system';
}

function systemPrefersDark(): boolean {
  try {
    return window.matchMedia('(prefers-color-scheme: dark)').matches;
  } catch {
    return false;
  }
}

export function applyTheme(choice: ThemeChoice = storedTheme()): void {
  const dark = choice === 'dark' || (choice === 'system' && systemPrefersDark());
  document.documentElement.classList.toggle('dark', dark);
}

export function setTheme(choice: ThemeChoice): void {
  writeText(StorageKeys.theme, choice);
  applyTheme(choice);
}

export function followSystemTheme(): () => void {
  let query: MediaQueryList;
  try {
    query = window.matchMedia('(prefers-color-scheme: dark)');
  } catch {
    return () => {};
  }
  const onChange = () => {
    if (storedTheme() === 'system') applyTheme('system');
  };
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}
