// The translation engine: one engine namespace "app" holding every
// dictionary namespace, only the offered languages registered, no fallback
// to another language (a missing text shows its key), and the placeholder
// rules of format.ts. Language choice, the installer-language adoption and the
// tray texts live here too.
import i18next, { type i18n as I18n } from 'i18next';
import { initReactI18next, useTranslation } from 'react-i18next';
import { buildConfig, type BuildConfig, type LanguageCode } from '../config/buildConfig';
import { invoke } from '../services/bridge';
import { localStorageReadable, readText, StorageKeys, writeText } from '../services/storage';
import { formatOrInvalid } from './format';
import { initialLanguage, isOffered, offeredLanguages } from './languages';

export type Dictionary = Record<string, Record<string, unknown>>;

// Each language's dictionary is a script chunk of its own: start-up fetches
// only the language the window opens in, a change of language fetches the new
// one before switching.
const DICTIONARY_CHUNKS = import.meta.glob<Dictionary>('./dictionaries/*.json', { import: 'default' });
const loadedDictionaries: Partial<Record<LanguageCode, Dictionary>> = {};
let engineInstance: I18n | null = null;

// Fetches a language's dictionary once and hands it to the window's engine
// (and to `e`, when another engine asks).
export async function loadDictionary(code: LanguageCode, e: I18n | null = engineInstance): Promise<void> {
  const dictionary = (loadedDictionaries[code] ??= await DICTIONARY_CHUNKS[`./dictionaries/${code}.json`]());
  for (const target of new Set([engineInstance, e]))
    if (target && !target.hasResourceBundle(code, 'app')) target.addResourceBundle(code, 'app', dictionary);
}

export type Params = Record<string, unknown>;

// Parameters travel under their own option so that a parameter named like
// one of the engine's options is only a parameter.
const PARAMS_OPTION = 'twParams';

const placeholderFormat = {
  type: 'i18nFormat' as const,
  init() {},
  parse(res: unknown, options: Record<string, unknown>) {
    if (typeof res !== 'string') return res;
    return formatOrInvalid(res, (options[PARAMS_OPTION] as Params | undefined) ?? {});
  },
  addLookupKeys(finalKeys: unknown) {
    return finalKeys;
  },
};

export function createEngine(config: BuildConfig = buildConfig): I18n {
  const engine = i18next.createInstance();
  const resources: Record<string, { app: Dictionary }> = {};
  for (const { code } of offeredLanguages(config)) {
    const dictionary = loadedDictionaries[code];
    if (dictionary) resources[code] = { app: dictionary };
  }
  engine.on('initialized', () => syncTrayTexts(engine));
  engine.on('languageChanged', () => {
    if (engine.isInitialized) syncTrayTexts(engine);
  });
  engine
    .use(placeholderFormat)
    .use(initReactI18next)
    .init({
      resources,
      lng: initialLanguage(config),
      supportedLngs: offeredLanguages(config).map((l) => l.code),
      fallbackLng: false,
      ns: ['app'],
      defaultNS: 'app',
      fallbackNS: 'app',
      nsSeparator: false,
      keySeparator: '.',
      returnNull: false,
      returnEmptyString: true,
      initAsync: false,
      load: 'currentOnly',
      react: { useSuspense: true },
    });
  return engine;
}

// key; key + params; key + default text; key + default text + params.
export function translate(engine: I18n, key: string, a?: string | Params, b?: Params): string {
  const defaultText = typeof a === 'string' ? a : undefined;
  const params = (typeof a === 'string' ? b : a) ?? {};
  const options: Record<string, unknown> = { [PARAMS_OPTION]: params };
  if (defaultText !== undefined) options.defaultValue = defaultText;
  return engine.t(key, options) as string;
}

export type Translate = (key: string, a?: string | Params, b?: Params) => string;

export function engine(): I18n {
  if (!engineInstance) engineInstance = createEngine();
  return engineInstance;
}

// For code outside screens.
export const t: Translate = (key, a, b) => translate(engine(), key, a, b);

// For screens: re-renders on every language change.
export function useT(): { t: Translate; language: string } {
  const { i18n } = useTranslation('app');
  return {
    t: (key, a, b) => translate(i18n, key, a, b),
    language: i18n.language,
  };
}

function syncTrayTexts(e: I18n) {
  invoke('update_tray_menu', {
    showText: translate(e, 'tray.show'),
    checkUpdateText: translate(e, 'tray.check_update'),
    quitText: translate(e, 'tray.quit'),
  }).catch((err) => console.error('[i18n] 更新托盘菜单文本失败:', err));
}

// Stores the choice and hands it to the setup program's language; the
// caller then switches the engine.
export function chooseLanguage(code: LanguageCode): void {
  writeText(StorageKeys.language, code);
  invoke('set_installer_language', { lang: code }).catch((err) =>
    console.error('[i18n] set_installer_language 失败:', err),
  );
}

export async function switchLanguage(e: I18n, code: LanguageCode): Promise<void> {
  chooseLanguage(code);
  await loadDictionary(code, e);
  await e.changeLanguage(code);
}

// Once, when the root is first shown: with no language of its own yet, the
// interface takes the language chosen at installation when it is offered.
export async function adoptInstallerLanguage(
  e: I18n = engine(),
  config: BuildConfig = buildConfig,
): Promise<void> {
  try {
    if (!localStorageReadable() || readText(StorageKeys.language) !== null) return;
    const answer = await invoke<unknown>('get_installer_language');
    if (!isOffered(answer, config)) return;
    await switchLanguage(e, answer);
  } catch {
    // The interface keeps its language.
  }
}
