import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { analytics } from '../services/analytics';
import zhHans from '../texts/dictionaries/zh-Hans.json';
import { installFakeBridge, rejectWith } from '../testing/fakeBridge';
import { autoConfigureFailure, autoConfigurePlatform } from './autoConfigure';
import { MODEL_CATALOG } from './modelCatalog';
import {
  bareModelId,
  catalogDefaultModel,
  catalogModels,
  defaultBaseUrl,
  findProvider,
  mergeWithCatalog,
  preferredAuthMethod,
  providerList,
  resolveProviderId,
  verifyErrorText,
} from './providerRules';
import { PROVIDER_TABLE } from './providerTable';

const dictionary = zhHans as unknown as Record<string, Record<string, string>>;
const hasKey = (key: string) => {
  const [ns, k] = key.split(/\.(.*)/s);
  return typeof dictionary[ns]?.[k] === 'string';
};
const t = (key: string, params: Record<string, unknown> = {}) => {
  const [ns, k] = key.split(/\.(.*)/s);
  const text = dictionary[ns]?.[k] ?? key;
  return text.replace(/\{(\w+)\}/g, (_, name: string) => String(params[name] ?? ''));
};

describe('provider table', () => {
  it('lists the providers in this edition order, the rest in table order', () => {
    const ids = providerList.map((p) => p.id);
    expect(ids).toHaveLength(39);
    expect(ids.slice(0, 13)).toEqual([
      'builtin-platform', 'deepseek', 'volcengine', 'moonshot', 'qwen', 'minimax', 'qianfan', 'zai',
      'xiaomi', 'stepfun', 'byteplus', 'tencent', 'anthropic',
    ]);
    expect(ids[ids.length - 1]).toBe('custom');
    expect(new Set(ids).size).toBe(39);
  });

  it('has a catalogue of 38 providers and 214 models, keyed by table ids', () => {
    const ids = Object.keys(MODEL_CATALOG);
    expect(ids).toHaveLength(38);
    expect(ids.every((id) => findProvider(id))).toBe(true);
    expect(ids.reduce((n, id) => n + MODEL_CATALOG[id].models.length, 0)).toBe(214);
    expect(catalogModels('deepseek')).toEqual([
      { id: 'deepseek-chat', name: 'deepseek-chat', reasoning: false, ctx: 128000 },
      { id: 'deepseek-reasoner', name: 'deepseek-reasoner', reasoning: true, ctx: 128000 },
    ]);
    expect(catalogModels('custom')).toEqual([]);
  });

  it('gives every row a shipped logo, unique choice ids, and labels that translate', () => {
    const shipped = Object.keys(import.meta.glob('../../public/assets/ai-logos/*')).map((f) => f.replace('../../public', ''));
    for (const p of providerList) {
      expect(shipped, p.logo).toContain(p.logo);
      expect(new Set(p.authMethods.map((m) => m.choiceId)).size).toBe(p.authMethods.length);
      expect(p.compatibility).toBe(p.id === 'anthropic' ? 'anthropic' : 'openai');
      for (const text of [p.nameKey, p.hint, ...p.authMethods.flatMap((m) => [m.choiceLabel, m.choiceHint ?? ''])])
        if (/^(auth|hint|provider|wizard)\.\w+$/.test(text)) expect(hasKey(text), text).toBe(true);
    }
  });

  it('derives the option key from the onboarding flag', () => {
    const deepseek = findProvider('deepseek')!.authMethods[0];
    expect([deepseek.cliFlag, deepseek.optionKey, deepseek.provider]).toEqual(['--deepseek-api-key', 'deepseekApiKey', 'deepseek']);
    expect(findProvider('moonshot')!.authMethods[0].provider).toBe('kimi');
  });

  it('takes onboarding option and hint from the catalogue where it names them', () => {
    const [merged] = mergeWithCatalog([PROVIDER_TABLE[0]], {
      anthropic: {
        authMethods: { apiKey: { cliFlag: '--x-key', choiceHint: 'from catalogue', defaultModel: 'm' } },
        models: [],
        endpoints: {},
      },
    });
    expect(merged.authMethods[1]).toMatchObject({ cliFlag: '--x-key', optionKey: 'anthropicApiKey', choiceHint: 'from catalogue' });
    expect(merged.authMethods[0]).toEqual(PROVIDER_TABLE[0].authMethods[0]);
  });
});

describe('provider rules', () => {
  it.each([
    ['qwen', 'http://localhost:11434/v1', 'qwen'],
    ['unknown', 'http://localhost:11434/v1', 'ollama'],
    [null, 'https://open.bigmodel.cn/api/paas/v4', 'zai'],
    [null, 'https://api.minimaxi.com/v1', 'minimax'],
    [null, 'https://example.org/v1', undefined],
    ['unknown', undefined, undefined],
  ])('resolves key %s with address %s to %s', (key, url, expected) => {
    expect(resolveProviderId(key, url)).toBe(expected);
  });

  it.each([
    ['stepfun', 'stepfun-plan-api-key-cn', 'stepfun-plan/step-3.5-flash'],
    ['moonshot', 'kimi-code-api-key', 'kimi/kimi-code'],
    ['moonshot', 'moonshot-api-key', 'moonshot/kimi-k2.6'],
    ['deepseek', null, 'deepseek/deepseek-chat'],
    ['ollama', 'ollama', undefined],
    ['custom', null, undefined],
  ])('gives %s with %s the default model %s', (id, choice, expected) => {
    expect(catalogDefaultModel(id, choice)).toBe(expected);
  });

  it.each([
    ['kimi/kimi-code', 'kimi-code'],
    ['chutes/zai-org/GLM-4.7-TEE', 'zai-org/GLM-4.7-TEE'],
    ['plain', 'plain'],
  ])('reduces %s to the bare id %s', (model, bare) => {
    expect(bareModelId(model)).toBe(bare);
  });

  it('prefers an API-key method and falls back to the first', () => {
    expect(preferredAuthMethod(findProvider('anthropic')!).choiceId).toBe('apiKey');
    expect(preferredAuthMethod(findProvider('qwen')!).choiceId).toBe('qwen-standard-api-key-cn');
    expect(preferredAuthMethod(findProvider('github-copilot')!).choiceId).toBe('github-copilot');
  });

  it('takes the method address, else the provider endpoint, else none', () => {
    const ollama = findProvider('ollama')!;
    expect(defaultBaseUrl('ollama', ollama.authMethods[0])).toBe('http://localhost:11434/v1');
    expect(defaultBaseUrl('deepseek', findProvider('deepseek')!.authMethods[0])).toBe('https://api.deepseek.com');
    expect(defaultBaseUrl('custom', findProvider('custom')!.authMethods[0])).toBeUndefined();
    expect(defaultBaseUrl('builtin-platform', null)).toMatch(/\/v1$/);
  });

  it.each([
    ['HTTP 401: invalid', { message: '401: API Key 无效或已过期', detail: 'invalid' }],
    ['HTTP 418:  teapot ', { message: '418: 请求失败', detail: 'teapot' }],
    ['NETWORK: connection refused', { message: '网络请求失败，请检查网络连接或代理设置', detail: 'connection refused' }],
    ['plain failure', { message: 'plain failure' }],
    ['x'.repeat(250), { message: `${'x'.repeat(200)}…` }],
  ])('words the key check failure %j', (error, expected) => {
    expect(verifyErrorText(error, t, hasKey)).toEqual(expected);
  });
});

describe('built-in platform configuration', () => {
  let tracks: [string, unknown][];
  beforeEach(() => {
    tracks = [];
    vi.spyOn(analytics, 'track').mockImplementation((n, p) => void tracks.push([n, p]));
  });
  afterEach(() => {
    vi.restoreAllMocks();
    delete window.__TIDEWICK__;
    localStorage.clear();
  });

  const input = { userToken: 'tok', pcid: 'PC', memberId: 7, deviceId: 9, source: 'deploy_wizard' as const };
  const balance = (fresh: number | null, known = 0) => ({ refresh: async () => fresh, known: () => known });

  it.each([
    ['login_required', 'deploy_wizard', '登录状态尚未就绪，请点击重试', 'LOGIN_REQUIRED'],
    ['login_required', 'dashboard', 'login_required', ''],
    ['{"code":"TOKEN_NOT_FOUND","message":"no token"}', 'deploy_wizard', '您的账号尚未拥有 AI 额度，请先购买套餐后再使用', 'TOKEN_NOT_FOUND'],
    ['{"code":"ODD","message":"odd thing"}', 'deploy_wizard', 'odd thing', 'ODD'],
    ['{"code":"ODD"}', 'deploy_wizard', '{"code":"ODD"}', 'ODD'],
    ['{"message":"only a message"}', 'deploy_wizard', 'only a message', ''],
    ['[1,2]', 'deploy_wizard', '[1,2]', ''],
  ] as const)('reads the failure %s from %s', (raw, source, error, errorCode) => {
    expect(autoConfigureFailure(raw, t, source)).toEqual({ error, errorCode });
  });

  it('does nothing without a token or a machine identifier', async () => {
    const bridge = installFakeBridge({});
    expect(await autoConfigurePlatform({ ...input, pcid: '' }, balance(1), t)).toBeNull();
    expect(bridge.calls).toEqual([]);
  });

  it('picks the tier model for the refreshed balance and sets it as the default', async () => {
    localStorage.setItem(
      'tidewick-remote-config-cache',
      JSON.stringify({
        data: { model_recommend_tiers: [{ min_quota: 0, default: 'm1' }, { min_quota: 1000, default: 'm2' }] },
        fetchedAt: Date.now(),
      }),
    );
    const bridge = installFakeBridge({ platform_auto_configure: { default_model: 'm1', models: ['m1', 'm2'], model_count: 2 } });
    const chosen: string[] = [];
    const out = await autoConfigurePlatform(input, balance(1500, 10), t, async (m) => void chosen.push(m));
    expect(out).toEqual({ success: true, modelCount: 2, models: ['m1', 'm2'], defaultModel: 'm2' });
    expect(chosen).toEqual(['m2']);
    expect(bridge.named('platform_auto_configure')).toEqual([{ userToken: 'tok', pcid: 'PC', memberId: 7, deviceId: 9 }]);
    // A refresh that gives nothing keeps the known balance.
    const kept = await autoConfigurePlatform(input, balance(null, 500), t);
    expect(kept).toMatchObject({ defaultModel: 'm1' });
  });

  it('sends no device id from the dashboard and reports a failure with its code', async () => {
    const bridge = installFakeBridge({ platform_auto_configure: rejectWith('{"code":"AUTH_FAILED","message":"x"}') });
    const out = await autoConfigurePlatform({ ...input, source: 'dashboard' }, balance(1), t);
    expect(out).toEqual({ success: false, error: '账号验证失败，请重新登录后再试', errorCode: 'AUTH_FAILED' });
    expect(bridge.named('platform_auto_configure')).toEqual([{ userToken: 'tok', pcid: 'PC', memberId: 7 }]);
    expect(tracks).toContainEqual([
      'ai_config',
      { action: 'platform_auto_configure', status: 'fail', error_code: 'AUTH_FAILED', error: '{"code":"AUTH_FAILED","message":"x"}', source: 'dashboard' },
    ]);
  });
});
