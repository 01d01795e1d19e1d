import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildConfig, type BuildConfig, type LanguageCode } from '../config/buildConfig';
import { DICTIONARIES } from '../testing/dictionaries';
import { adoptInstallerLanguage, createEngine, switchLanguage, translate } from './i18n';
import { formatText } from './format';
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
    // English is not loaded yet: the switch fetches its dictionary first.
    expect(e.hasResourceBundle('en', 'app')).toBe(false);
    await switchLanguage(e, 'en');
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

  it.each<[string, () => unknown]>([
    ['a language the build does not offer', () => 'en'],
    ['no installer language', () => null],
    [
      'a failing read',
      () => {
        throw 'boom';
      },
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

// Keys per namespace in zh-Hans, zh-Hant, en, ja and vi. Beyond the product's
// catalogue, every key the back end sends has a text (`cli`: nine progress
// lines of the Gateway commands; `cli_upgrade`: the upgrade's seventeen lines,
// with the dialog's finish button on a key of its own), so that no screen
// showing a line by its key shows the bare key.
const COUNTS: Record<string, number[]> = {
  auth: [23, 23, 23, 23, 23], channels: [72, 72, 72, 72, 72], cleanup: [30, 30, 30, 30, 30],
  cli: [36, 36, 36, 36, 36], cli_upgrade: [42, 42, 42, 42, 42], common: [18, 18, 18, 18, 18],
  config: [19, 19, 19, 19, 19], customer_service: [12, 18, 18, 18, 18],
  dashboard: [188, 188, 188, 188, 188], deploy: [191, 185, 185, 185, 185],
  feature_showcase: [16, 16, 16, 16, 16], global: [1, 1, 1, 1, 1], help: [10, 10, 10, 10, 10],
  hint: [35, 35, 35, 35, 35], home: [16, 16, 16, 16, 16], homev2: [36, 36, 36, 36, 36],
  install: [33, 33, 33, 33, 33], login: [12, 1, 1, 1, 1], menu: [12, 12, 12, 12, 12],
  model_advanced: [13, 13, 13, 13, 13], monitor: [13, 13, 13, 13, 13], network: [14, 14, 14, 14, 14],
  platform: [63, 43, 57, 43, 43], provider: [10, 10, 10, 10, 10], settings: [45, 45, 45, 45, 45],
  skills: [41, 41, 41, 41, 41], splash: [4, 4, 4, 4, 4], titlebar: [1, 1, 1, 1, 1],
  tour: [9, 0, 9, 0, 0], tray: [3, 3, 3, 3, 3], upgrade: [33, 33, 33, 33, 33],
  wizard: [129, 81, 81, 81, 81],
};

function flatten(prefix: string, value: unknown, out: Record<string, string>) {
  if (typeof value === 'string') out[prefix] = value;
  else for (const [k, v] of Object.entries(value as object)) flatten(prefix ? `${prefix}.${k}` : k, v, out);
  return out;
}

const placeholders = (text: string) =>
  [...new Set([...text.matchAll(/\{\s*([A-Za-z0-9_]+)\s*\}/g)].map((m) => m[1]))].sort();

describe('dictionaries', () => {
  const flat = Object.fromEntries(
    Object.entries(DICTIONARIES).map(([code, dict]) => [code, flatten('', dict, {})]),
  ) as Record<LanguageCode, Record<string, string>>;

  it('hold the catalogue key counts per namespace and language', () => {
    const codes: LanguageCode[] = ['zh-Hans', 'zh-Hant', 'en', 'ja', 'vi'];
    const counted: Record<string, number[]> = {};
    codes.forEach((code, i) => {
      for (const key of Object.keys(flat[code])) {
        const ns = key.split('.')[0];
        counted[ns] ??= [0, 0, 0, 0, 0];
        counted[ns][i] += 1;
      }
    });
    for (const ns of Object.keys(COUNTS)) counted[ns] ??= [0, 0, 0, 0, 0];
    expect(counted).toEqual(COUNTS);
    const all = new Set(codes.flatMap((code) => Object.keys(flat[code])));
    expect(all.size).toBe(1187);
  });

  it('use the same placeholders for a key in every language', () => {
    const mismatches: string[] = [];
    for (const [code, texts] of Object.entries(flat)) {
      for (const [key, text] of Object.entries(texts)) {
        const reference = flat['zh-Hans'][key] ?? flat.en[key];
        if (placeholders(text).join() !== placeholders(reference).join()) mismatches.push(`${code} ${key}`);
      }
    }
    expect(mismatches).toEqual([]);
  });

  it('format every text without error given its placeholders', () => {
    for (const texts of Object.values(flat))
      for (const text of Object.values(texts)) {
        const params = Object.fromEntries(placeholders(text).map((p) => [p, 'x']));
        expect(formatText(text, params)).not.toContain('{');
      }
  });

  it('keep the product texts exactly', () => {
    expect(flat['zh-Hans']['cleanup.install_removed']).toBe('  ✗ 删除安装目录: {path} ({size} MB)');
    expect(flat['zh-Hans']['upgrade.platform_not_supported']).toBe('当前平台暂不支持在线升级');
    expect(flat['zh-Hans']['channels.added_failed']).toBe('添加失败: {error}');
    expect(flat.en['menu.theme_mode']).toBe('Theme');
    expect(flat['zh-Hans']['menu.language']).toBeUndefined();
    expect(flat.en['menu.logout']).toBeUndefined();
    expect(flat['zh-Hans']['shell.shim_created']).toBeUndefined();
    const screenTexts: [string, string][] = [
      ['channels.qqbot', 'QQ 机器人'],
      ['channels.wechatbot', '微信机器人'],
      ['channels.dingtalk', '钉钉机器人'],
      ['channels.feishu', '飞书机器人'],
      ['channels.wecom', '企业微信'],
      ['skills.search_placeholder', '搜索 Skill...'],
      ['skills.report', '举报此 Skill'],
      ['deploy.config_gateway_port', 'Gateway 端口'],
    ];
    expect(screenTexts.filter(([key, text]) => flat['zh-Hans'][key] !== text)).toEqual([]);
    // The archive line names the archive's real kind in every language.
    for (const code of Object.keys(flat) as LanguageCode[])
      expect(formatText(flat[code]['install.node_tar_done'], { kind: 'tar.xz' })).toContain('tar.xz');
  });
});
