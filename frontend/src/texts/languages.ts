// The five compiled languages, in the order they are offered, and which of
// them this build loads.
import { buildConfig, type BuildConfig, type LanguageCode } from '../config/buildConfig';
import { readText, StorageKeys } from '../services/storage';

export const LANGUAGES: { code: LanguageCode; label: string }[] = [
  { code: 'zh-Hans', label: '简体中文' },
  { code: 'zh-Hant', label: '繁體中文' },
  { code: 'en', label: 'English' },
  { code: 'ja', label: '日本語' },
  { code: 'vi', label: 'Tiếng Việt' },
];

export function offeredLanguages(config: BuildConfig = buildConfig) {
  return LANGUAGES.filter((l) => config.i18n.supportedLanguages.includes(l.code));
}

export function isOffered(code: unknown, config: BuildConfig = buildConfig): code is LanguageCode {
  return offeredLanguages(config).some((l) => l.code === code);
}

// The stored language when it is offered, else the build's default.
export function initialLanguage(config: BuildConfig = buildConfig): LanguageCode {
  const stored = readText(StorageKeys.language);
  return isOffered(stored, config) ? stored : config.i18n.defaultLanguage;
}
