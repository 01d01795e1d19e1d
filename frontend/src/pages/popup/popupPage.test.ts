import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge, rejectWith } from '../../testing/fakeBridge';
import { encodePopupConfig } from '../../services/popups';
import { configParam, decodePopupConfig, expandUrlPlaceholders, isWebAddress, menuEntries } from './popupPage';

afterEach(() => {
  delete window.__TIDEWICK__;
  localStorage.clear();
});

describe('popup configuration from the address', () => {
  it('decodes what the main window encoded, Chinese text included', () => {
    const target = 'https://x.example/活动?名=值';
    const encoded = encodePopupConfig({ click_action: { type: 'url', target }, size: { width: 1, height: 1 } });
    const hash = `#/popup?config=${encodeURIComponent(encoded)}`;
    expect(decodePopupConfig(configParam(hash)!).click_action!.target).toBe(target);
  });

  it('finds no value without a query or config, and refuses what is not Base64 JSON', () => {
    expect(configParam('#/popup')).toBeNull();
    expect(configParam('#/popup?other=1')).toBeNull();
    for (const bad of ['%%%', btoa('not json'), btoa('[1]'), btoa('\xff\xfe{}')])
      expect(() => decodePopupConfig(bad)).toThrow();
  });
});

describe('menu entries', () => {
  it.each([
    [undefined, []],
    [{ type: 'normal' }, []],
    [{ type: 'dismiss_forever' }, ['关闭', '7天内不再提醒', '不再提醒']],
    [{ type: 'dismiss_days', dismiss_days: 3 }, ['关闭', '3天内不再提醒']],
    [{ type: 'dismiss_days', dismiss_days: 0 }, ['关闭', '7天内不再提醒']],
    [{ type: 'other' }, ['关闭']],
  ])('%j shows %j', (behavior, texts) => {
    expect(menuEntries(behavior).map((e) => e.text)).toEqual(texts);
  });
});

describe('link placeholders', () => {
  it('leaves an address without braces alone and asks nothing', async () => {
    const bridge = installFakeBridge({});
    await expect(expandUrlPlaceholders('https://x.example/a?b=1')).resolves.toBe('https://x.example/a?b=1');
    expect(bridge.calls).toEqual([]);
  });

  it('fills known names in any case, percent-encoded, and keeps unknown ones', async () => {
    localStorage.setItem('tidewick-language', 'zh-Hant');
    installFakeBridge({
      get_cached_pcid: 'AB CD',
      get_union_id_cmd: 4321,
      get_app_version: '1.5.2',
      detect_platform: { os: 'linux' },
    });
    await expect(
      expandUrlPlaceholders('https://x.example/?u={unionid}&p={PCID}&o={other}&{os}-{lang}-{appid}-{edition}-{Version}-{a-b}'),
    ).resolves.toBe('https://x.example/?u=4321&p=AB%20CD&o={other}&linux-zh-Hant-701-cn-1.5.2-{a-b}');
  });

  it('uses the fallbacks when the commands fail', async () => {
    installFakeBridge({
      get_cached_pcid: null,
      generate_pcid: rejectWith('x'),
      get_union_id_cmd: rejectWith('x'),
      get_app_version: rejectWith('x'),
      detect_platform: rejectWith('x'),
    });
    await expect(expandUrlPlaceholders('{pcid}|{unionid}|{version}|{os}|{lang}')).resolves.toBe(
      '|1111|0.0.0|unknown|zh-Hans',
    );
  });

  it.each([
    ['https://x.example', true],
    ['http://x.example/a', true],
    ['file:///etc/passwd', false],
    ['javascript:alert(1)', false],
    ['/dashboard', false],
  ])('%s may be opened: %s', (url, ok) => expect(isWebAddress(url)).toBe(ok));
});
