// The dashboard's AI model tab in Chromium against a fake bridge: the
// configured provider's card, the recommendations, and the provider dialog's
// write path for each kind of sign-in method, with the Gateway restart.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import {
  callsOf as named,
  CLOCK_START_MS,
  CLOCK_START_S,
  outputFile,
  pageSuite,
  seedStorage,
  setAnswer,
  storedLogin,
  type Answers,
} from './harness';

const suite = pageSuite();

const DEEPSEEK = { providerKey: 'deepseek', baseUrl: 'https://api.deepseek.com', modelId: 'deepseek-chat', hasAuth: true };

const BASE: Answers = {
  is_tidewick_deployed: true,
  check_gateway_status: { running: true, http_ok: true, port: 18789, pid: 1, uptime_seconds: 5 },
  get_system_resources: null,
  get_tidewick_version: '2026.3.1',
  get_config_gateway_port: 18800,
  get_install_path: '/home/u/kzqtidewick',
  get_home_dir: '/home/u',
  get_configured_model: DEEPSEEK,
  get_model_advanced_settings: { contextWindow: null, maxTokens: null },
  verify_api_key: null,
  run_onboard: true,
  write_provider_config_direct: true,
  update_default_model: null,
  update_model_advanced_settings: null,
  restart_gateway: null,
  open_terminal_with_command: null,
  fetch_popup_config: '{}',
  token_check_bridge_health: true,
  token_has_stored_token: true,
  token_get_balance: { balance: 5000, usedQuota: 0, fragmentQuota: 0, fragmentTokens: [] },
  token_get_models: { data: [{ id: 'm1' }, { id: 'm2' }] },
  token_get_purchase_history: { records: [] },
  platform_auto_configure: { success: true, model_count: 2, models: ['m1', 'm2'], default_model: 'm1' },
  get_base_info: { member_id: 7, username: 'alice', usericon: '', login_way: 3 },
};

function prepare(remote: Record<string, unknown> | null, loggedIn = false) {
  return seedStorage({
    ...(remote ? { 'tidewick-remote-config-cache': JSON.stringify({ data: remote, fetchedAt: CLOCK_START_MS }) } : {}),
    ...(loggedIn ? storedLogin(CLOCK_START_S + 3600) : {}),
  });
}

async function openModelTab(answers: Answers, remote: Record<string, unknown> | null = null, loggedIn = false) {
  const page = await suite.open('#/dashboard', { ...BASE, ...answers }, {
    fakeClock: true,
    prepare: prepare(remote, loggedIn),
  });
  await page.getByTestId('tab-aimodel').click();
  return page;
}

const status = (page: Page) => page.getByTestId('dashboard-status').getAttribute('data-status');

describe('configured model card', () => {
  it.each([
    ['a table key', DEEPSEEK, 'DeepSeek'],
    ['an unknown key on the local port 11434', { providerKey: 'my-llama', baseUrl: 'http://localhost:11434/v1', modelId: 'llama3', hasAuth: true }, 'Ollama'],
    ['an address that matches nothing', { providerKey: 'mine', baseUrl: 'https://llm.internal.test/v1', modelId: 'x', hasAuth: true }, '自定义服务商'],
  ])('names the provider of %s', async (_name, configured, name) => {
    const page = await openModelTab({ get_configured_model: configured });
    await page.getByTestId('configured-model').waitFor();
    expect(await page.getByTestId('configured-provider').textContent()).toBe(name);
    expect(await page.getByTestId('configured-model-id').textContent()).toBe(configured.modelId);
  });

  it('leaves the configured provider out of the recommendations', async () => {
    const remote = {
      ai_recommendations: [
        { provider_id: 'deepseek', priority: 1, badge: { default: 'Hot' } },
        { provider_id: 'deepseek', priority: 2 },
        { provider_id: 'qwen', priority: 3, badge: { default: '推荐', en: 'Pick' }, badge_color: 'red', tagline: { default: '通义' } },
        { provider_id: 'no-such-provider', priority: 0 },
      ],
    };
    const page = await openModelTab({}, remote);
    await page.getByTestId('recommendations').waitFor();
    const shown = await page.getByTestId('recommendations').locator('button').evaluateAll((b) => b.map((x) => x.getAttribute('data-testid')));
    expect(shown).toEqual(['recommendation-qwen']);
    expect(await page.getByTestId('recommendation-qwen').textContent()).toContain('推荐');
    await page.getByTestId('recommendation-qwen').click();
    // A provider with several methods opens on the method list.
    await page.getByTestId('method-list').waitFor();
    expect(await page.getByTestId('wizard-steps').getAttribute('data-step')).toBe('2');
    // The method step can be cancelled as the provider step can.
    await page.getByTestId('method-list').getByTestId('wizard-cancel').click();
    await page.getByTestId('wizard-steps').waitFor({ state: 'detached' });
  });
});

async function choose(page: Page, providerId: string, methodId?: string) {
  await page.getByTestId('change-provider').click();
  await page.getByTestId('provider-list').waitFor();
  await page.getByTestId('provider-search').fill(providerId);
  await page.getByTestId(`provider-${providerId}`).click();
  if (methodId) await page.getByTestId(`method-${methodId}`).click();
  await page.getByTestId('credentials-step').waitFor();
}

describe('provider dialog', () => {
  it('checks an API key, onboards with the key only, sets the catalogue default model and restarts the Gateway', async () => {
    const page = await openModelTab({});
    await page.getByTestId('configured-model').waitFor();
    await choose(page, 'deepseek');
    expect(await page.getByTestId('wizard-save').isDisabled()).toBe(true);
    await page.getByTestId('api-key').fill('sk-test-1');
    await page.getByTestId('wizard-save').click();
    await page.getByTestId('wizard-result').waitFor();
    expect(await page.getByTestId('wizard-result').getAttribute('data-success')).toBe('true');
    expect(await named(page, 'verify_api_key')).toEqual([{ baseUrl: 'https://api.deepseek.com', apiKey: 'sk-test-1', modelId: '' }]);
    expect(await named(page, 'run_onboard')).toEqual([
      {
        authChoice: 'deepseek-api-key',
        apiKey: 'sk-test-1',
        baseUrl: null,
        modelId: null,
        compatibility: null,
        port: 18800,
        installDaemon: true,
        tidewickBin: null,
        cliFlag: '--deepseek-api-key',
      },
    ]);
    expect(await named(page, 'update_default_model')).toEqual([{ providerKey: 'deepseek', modelId: 'deepseek-chat' }]);
    expect(await named(page, 'update_model_advanced_settings')).toEqual([]);
    expect(await named(page, 'restart_gateway')).toEqual([]);
    // The result closes by itself after 1.5 s; then the Gateway restarts.
    await page.clock.runFor(1_500);
    await expect.poll(() => named(page, 'restart_gateway')).toEqual([{ tidewickBin: null }]);
    await expect.poll(() => status(page)).toBe('running');
    await page.getByTestId('configured-model').waitFor();
  });

  it('onboards a self-hosted endpoint with its address, model and compatibility, and the limits', async () => {
    const page = await openModelTab({});
    await page.getByTestId('configured-model').waitFor();
    await choose(page, 'vllm');
    expect(await page.getByTestId('base-url').inputValue()).toBe('http://localhost:8000/v1');
    await page.getByTestId('model-name').fill('qwen3-32b');
    await page.getByTestId('advanced-toggle').click();
    await page.getByTestId('context-window').fill('131072');
    await page.getByTestId('wizard-save').click();
    await page.getByTestId('wizard-result').waitFor();
    expect(await named(page, 'verify_api_key')).toEqual([]);
    expect((await named(page, 'run_onboard'))[0]).toMatchObject({
      authChoice: 'vllm',
      apiKey: null,
      baseUrl: 'http://localhost:8000/v1',
      modelId: 'qwen3-32b',
      compatibility: 'openai',
    });
    expect(await named(page, 'update_model_advanced_settings')).toEqual([
      { providerKey: 'vllm', contextWindow: 131072, maxTokens: null },
    ]);
  });

  it('writes the direct method with its extra fields', async () => {
    const page = await openModelTab({});
    await page.getByTestId('configured-model').waitFor();
    await choose(page, 'microsoft-foundry', 'microsoft-foundry-apikey');
    await page.getByTestId('api-key').fill('az-key');
    await page.getByTestId('extra-endpoint').fill('https://res.openai.azure.com');
    await page.getByTestId('extra-modelName').fill('gpt-4o');
    await page.getByTestId('wizard-save').click();
    await page.getByTestId('wizard-result').waitFor();
    expect(await named(page, 'write_provider_config_direct')).toEqual([
      { providerKey: 'microsoft-foundry', apiKey: 'az-key', endpoint: 'https://res.openai.azure.com', modelId: 'gpt-4o', port: 18800 },
    ]);
    expect(await named(page, 'run_onboard')).toEqual([]);
  });

  it('offers a terminal-only method in a terminal, without a save', async () => {
    const page = await openModelTab({});
    await page.getByTestId('configured-model').waitFor();
    await choose(page, 'github-copilot');
    expect(await page.getByTestId('credentials-step').getAttribute('data-kind')).toBe('terminal');
    expect(await page.getByTestId('wizard-save').count()).toBe(0);
    expect(await page.getByTestId('onboard-command').textContent()).toBe('tidewick onboard --auth-choice github-copilot');
    await page.getByTestId('open-terminal').click();
    await expect.poll(() => named(page, 'open_terminal_with_command')).toEqual([
      { command: 'tidewick onboard --auth-choice github-copilot' },
    ]);
  });

  it('stays in the dialog after a failed key check, writing nothing', async () => {
    const page = await openModelTab({ verify_api_key: { reject: 'HTTP 401: invalid key' } });
    await page.getByTestId('configured-model').waitFor();
    await choose(page, 'deepseek');
    await page.getByTestId('api-key').fill('sk-bad');
    await page.getByTestId('wizard-save').click();
    await page.getByTestId('wizard-result').waitFor();
    expect(await page.getByTestId('wizard-result').textContent()).toContain('API Key 验证失败');
    expect(await page.getByTestId('wizard-result-message').textContent()).toBe('401: API Key 无效或已过期');
    expect(await page.getByTestId('wizard-result-detail').textContent()).toBe('invalid key');
    await page.clock.runFor(3_000);
    await page.getByTestId('wizard-back-to-form').click();
    await page.getByTestId('credentials-step').waitFor();
    expect(await named(page, 'run_onboard')).toEqual([]);
    expect(await named(page, 'restart_gateway')).toEqual([]);
  });
});

describe('built-in platform in the dialog', () => {
  const BUILTIN = { providerKey: 'builtin-platform', baseUrl: 'https://gw.test/v1', modelId: 'm1', hasAuth: true };

  it('waits for the bridge before configuring, then saves the chosen default model', async () => {
    const page = await openModelTab({ token_check_bridge_health: false }, null, true);
    await page.getByTestId('configured-model').waitFor();
    await expect.poll(() => named(page, 'platform_auto_configure')).toHaveLength(1); // the restored login
    await choose(page, 'builtin-platform');
    await page.getByTestId('platform-unavailable').waitFor();
    expect(await named(page, 'platform_auto_configure')).toHaveLength(1);
    expect(await page.getByTestId('wizard-save').count()).toBe(0);
    await setAnswer(page, 'token_check_bridge_health', true);
    await page.getByTestId('platform-retry').click();
    await expect.poll(() => named(page, 'platform_auto_configure')).toHaveLength(2);
    expect((await named(page, 'platform_auto_configure'))[1]).toEqual({ userToken: 'user-token-1', pcid: '0123456789ABCDEF0123456789ABCDEF', memberId: 7 });
    await page.getByTestId('platform-models-select').waitFor();
    await page.getByTestId('wizard-save').click();
    await page.getByTestId('wizard-result').waitFor();
    expect(await named(page, 'update_default_model')).toEqual([{ providerKey: 'builtin-platform', modelId: 'm1' }]);
  });

  it('edits the default model at once and closes with "done" without a save', async () => {
    const page = await openModelTab({ get_configured_model: BUILTIN }, null, true);
    await page.getByTestId('configured-model').waitFor();
    await page.getByTestId('edit-config').click();
    await page.getByTestId('platform-models-select').waitFor();
    await page.getByTestId('platform-model').selectOption('m2');
    await expect.poll(() => named(page, 'update_default_model')).toEqual([{ providerKey: 'builtin-platform', modelId: 'm2' }]);
    expect(await page.getByTestId('wizard-close').textContent()).toBe('完成');
    await page.screenshot({ path: outputFile('provider-wizard-builtin.png') });
    await page.getByTestId('wizard-close').click();
    await page.getByTestId('configured-model').waitFor();
    expect(await named(page, 'restart_gateway')).toEqual([]);
    expect(await named(page, 'run_onboard')).toEqual([]);
  });
});
