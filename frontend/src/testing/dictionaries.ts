// Every compiled dictionary at once, for the tests that check them all (the
// program fetches one language at a time).
import type { LanguageCode } from '../config/buildConfig';
import type { Dictionary } from '../texts/i18n';
import en from '../texts/dictionaries/en.json';
import ja from '../texts/dictionaries/ja.json';
import vi from '../texts/dictionaries/vi.json';
import zhHans from '../texts/dictionaries/zh-Hans.json';
import zhHant from '../texts/dictionaries/zh-Hant.json';

export const DICTIONARIES: Record<LanguageCode, Dictionary> = {
  'zh-Hans': zhHans,
  'zh-Hant': zhHant,
  en,
  ja,
  vi,
};
