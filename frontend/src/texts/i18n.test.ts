import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildConfig, type BuildConfig, type LanguageCode } from '../config/buildConfig';
import { adoptInstallerLanguage, createEngine, DICTIONARIES, translate } from './i18n';
import { initialLanguage, offeredLanguages } from './languages';

type Calls = [string, unknown][];

function withLanguages(supported: LanguageCode[]): BuildConfig {
  return { ...buildConfig, i18n: { ...buildConfig.i18n, supportedLanguages: supported } };
}

function installBridge(answers: Record<string, (args: unknown) => unknown>): Calls {
  const calls: Calls = [];
  window.__TIDEWICK__ = {
    invoke: (cmd, args) => {
      calls.push([cmd, args]);
      const answer = answers[cmd];
      if (!answer) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(answer(args));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen: () => Promise.resolve(async () => {}),
    windowLabel: 'main',
  };
  return calls;
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  delete window.__TIDEWICK__;
  vi.restoreAllMocks();
});

describe('offered languages', () => {
  it('keeps the table order and only the supported codes', () => {
    expect(offeredLanguages(withLanguages(['vi', 'zh-Hans', 'en'])).map((l) => l.code)).toEqual([
      'zh-Hans',
      'en',
      'vi',
    ]);
    expect(offeredLanguages().map((l) => l.code)).toEqual(['zh-Hans']);
  });

  it('starts in a stored language only when it is offered, leaving the stored value alone', () => {
    const both = withLanguages(['zh-Hans', 'ja']);
    expect(initialLanguage(both)).toBe('zh-Hans');
    localStorage.setItem('tidewick-language', 'ja');
    expect(initialLanguage(both)).toBe('ja');
    expect(initialLanguage()).toBe('zh-Hans');
    expect(localStorage.getItem('tidewick-language')).toBe('ja');
    localStorage.setItem('tidewick-language', 'fr');
    expect(initialLanguage(both)).toBe('zh-Hans');
  });

  it('uses the default language when storage cannot be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied');
    });
    expect(initialLanguage(withLanguages(['zh-Hans', 'en']))).toBe('zh-Hans');
  });
});

describe('text lookup', () => {
  it('follows the key, default-text and parameter rules', () => {
    installBridge({ update_tray_menu: () => null });
    const e = createEngine(withLanguages(['zh-Hans', 'en']));
    expect(translate(e, 'tray.show')).toBe('显示主窗口');
    expect(translate(e, 'cleanup.install_removed', { path: 'D:\\x', size: 3 })).toBe(
      '  ✗ 删除安装目录: D:\\x (3 MB)',
    );
    expect(translate(e, 'no.such_key')).toBe('no.such_key');
    expect(translate(e, 'no.such_key', '默认 {n}', { n: 1 })).toBe('默认 1');
    // A parameter named like the engine's default option is only a parameter.
    expect(translate(e, 'no.such_key', { defaultValue: 'x' })).toBe('no.such_key');
    // A key only the English dictionary has is shown as the key in zh-Hans.
    expect(translate(e, 'menu.language')).toBe('menu.language');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(translate(e, 'cleanup.install_removed', { path: 'x' })).toBe('invalid');
  });

  it('sends the tray texts at start and after every language change', async () => {
    const calls = installBridge({ update_tray_menu: () => null, set_installer_language: () => null });
    const e = createEngine(withLanguages(['zh-Hans', 'en']));
    await e.changeLanguage('en');
    const tray = calls.filter(([cmd]) => cmd === 'update_tray_menu').map(([, args]) => args);
    expect(tray).toEqual([
      { showText: '显示主窗口', checkUpdateText: '检查更新', quitText: '退出' },
      { showText: 'Show Main Window', checkUpdateText: 'Check for Updates', quitText: 'Quit' },
    ]);
  });

  it('only loads the offered dictionaries', () => {
    installBridge({ update_tray_menu: () => null });
    const e = createEngine();
    expect(e.hasResourceBundle('zh-Hans', 'app')).toBe(true);
    expect(e.hasResourceBundle('en', 'app')).toBe(false);
  });
});

describe('installer-language adoption', () => {
  it('adopts an offered installer language, stores it and writes it back', async () => {
    const calls = installBridge({
      update_tray_menu: () => null,
      get_installer_language: () => 'en',
      set_installer_language: () => null,
    });
    const config = withLanguages(['zh-Hans', 'en']);
    const e = createEngine(config);
    await adoptInstallerLanguage(e, config);
    expect(e.language).toBe('en');
    expect(localStorage.getItem('tidewick-language')).toBe('en');
    expect(calls).toContainEqual(['set_installer_language', { lang: 'en' }]);
  });

  it.each([
    ['a language the build does not offer', () => 'en', null],
    ['no installer language', () => null, null],
    [
      'a failing read',
      () => {
        throw 'boom';
      },
      null,
    ],
  ])('changes nothing for %s', async (_name, answer) => {
    const calls = installBridge({ update_tray_menu: () => null, get_installer_language: answer });
    const e = createEngine();
    await adoptInstallerLanguage(e);
    expect(e.language).toBe('zh-Hans');
    expect(localStorage.getItem('tidewick-language')).toBeNull();
    expect(calls.some(([cmd]) => cmd === 'set_installer_language')).toBe(false);
  });

  it('does not ask when a language is already stored, even an unsupported one', async () => {
    localStorage.setItem('tidewick-language', 'ja');
    const calls = installBridge({ update_tray_menu: () => null, get_installer_language: () => 'zh-Hans' });
    await adoptInstallerLanguage(createEngine());
    expect(calls.some(([cmd]) => cmd === 'get_installer_language')).toBe(false);
    expect(localStorage.getItem('tidewick-language')).toBe('ja');
  });

  it('keeps the interface working when the write-back fails', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    installBridge({
      update_tray_menu: () => null,
      get_installer_language: () => 'en',
      set_installer_language: () => {
        throw 'Failed to write installer language: x';
      },
    });
    const config = withLanguages(['zh-Hans', 'en']);
    const e = createEngine(config);
    await adoptInstallerLanguage(e, config);
    await Promise.resolve();
    expect(e.language).toBe('en');
    expect(errors).toHaveBeenCalledWith('[i18n] set_installer_language 失败:', 'Failed to write installer language: x');
  });
});

describe('dictionaries', () => {
  it('are five', () => {
    expect(Object.keys(DICTIONARIES)).toEqual(['zh-Hans', 'zh-Hant', 'en', 'ja', 'vi']);
  });
});
