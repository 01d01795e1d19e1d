// The AI model providers the platform can use, with the ways to sign in to
// each. Labels and hints are translation keys where the dictionaries have
// them (the `auth.`, `hint.` and `provider.` namespaces), else shown as they
// stand. The list the user sees is `providerList` (providerRules.ts).
import { buildConfig } from '../config/buildConfig';

export type ProviderCategory = 'cloud' | 'selfhosted' | 'custom';

export interface ExtraField {
  key: string;
  label: string;
  placeholder?: string;
  required: boolean;
  type: 'url' | 'text';
}

export interface AuthMethodInfo {
  choiceId: string;
  choiceLabel: string;
  choiceHint?: string;
  method: string;
  // The provider key written into the platform's configuration.
  provider: string;
  cliFlag?: string;
  optionKey?: string;
  baseUrl?: string;
  interactiveOnly?: boolean;
  directConfig?: boolean;
  extraFields?: ExtraField[];
  registerUrl?: string;
  apiKeyUrl?: string;
}

export interface ProviderInfo {
  id: string;
  nameKey: string;
  category: ProviderCategory;
  compatibility: 'openai' | 'anthropic';
  logo: string;
  darkInvert?: boolean;
  cnRecommended?: boolean;
  cnOrder?: number;
  free?: boolean;
  registerUrl?: string;
  apiKeyUrl?: string;
  hint: string;
  defaultEndpoint?: string;
  authMethods: AuthMethodInfo[];
}

type MethodRow = Omit<AuthMethodInfo, 'provider' | 'optionKey' | 'choiceLabel'> & {
  provider?: string;
  choiceLabel?: string;
};

type ProviderRow = Omit<ProviderInfo, 'compatibility' | 'logo' | 'authMethods' | 'category'> & {
  category?: ProviderCategory;
  logo: string;
  methods: MethodRow[];
};

// "--deepseek-api-key" -> "deepseekApiKey"
export function optionKeyOf(cliFlag: string): string {
  return cliFlag.replace(/^--/, '').replace(/-([a-z0-9])/g, (_, c: string) => c.toUpperCase());
}

function row(entry: ProviderRow): ProviderInfo {
  const { methods, logo, category, ...rest } = entry;
  return {
    ...rest,
    category: category ?? 'cloud',
    compatibility: entry.id === 'anthropic' ? 'anthropic' : 'openai',
    logo: `/assets/ai-logos/${logo}`,
    authMethods: methods.map((m) => ({
      ...m,
      choiceLabel: m.choiceLabel ?? m.choiceId,
      provider: m.provider ?? entry.id,
      ...(m.cliFlag ? { optionKey: optionKeyOf(m.cliFlag) } : {}),
    })),
  };
}

// An API-key method whose key travels in `cliFlag`.
function apiKey(choiceId: string, cliFlag: string, baseUrl: string | undefined, more: Partial<MethodRow> = {}): MethodRow {
  return { choiceId, method: 'api-key', cliFlag, ...(baseUrl ? { baseUrl } : {}), ...more };
}

const tokenServiceEndpoint = `${buildConfig.api.tokenServiceUrl.replace(/\/+$/, '')}/v1`;

export const PROVIDER_TABLE: ProviderInfo[] = [
  row({
    id: 'anthropic', nameKey: 'Anthropic', logo: 'claude.svg', hint: 'hint.claude_cli_api',
    registerUrl: 'https://console.anthropic.com/', apiKeyUrl: 'https://console.anthropic.com/settings/keys',
    methods: [
      { choiceId: 'anthropic-cli', choiceLabel: 'Claude CLI', method: 'cli' },
      apiKey('apiKey', '--anthropic-api-key', 'https://api.anthropic.com', { choiceLabel: 'Anthropic API Key' }),
    ],
  }),
  row({
    id: 'arcee', nameKey: 'Arcee AI', logo: 'arcee.png', hint: 'hint.direct_or_openrouter',
    methods: [
      { choiceId: 'arceeai-api-key', choiceLabel: 'Arcee API Key', method: 'arcee-platform', cliFlag: '--arceeai-api-key', baseUrl: 'https://api.arcee.ai/api/v1' },
      { choiceId: 'arceeai-openrouter', choiceLabel: 'OpenRouter API Key', method: 'openrouter', cliFlag: '--openrouter-api-key', baseUrl: 'https://openrouter.ai/api/v1' },
    ],
  }),
  row({
    id: 'byteplus', nameKey: 'BytePlus', logo: 'byteplus.png', cnOrder: 10, hint: 'hint.api_key',
    methods: [apiKey('byteplus-api-key', '--byteplus-api-key', 'https://ark.ap-southeast.bytepluses.com/api/v3', { choiceLabel: 'BytePlus API Key' })],
  }),
  row({
    id: 'chutes', nameKey: 'Chutes', logo: 'chutes.png', hint: 'hint.oauth_api_key',
    methods: [
      { choiceId: 'chutes', choiceLabel: 'Chutes OAuth', method: 'oauth', interactiveOnly: true },
      apiKey('chutes-api-key', '--chutes-api-key', 'https://llm.chutes.ai/v1', { choiceLabel: 'Chutes API Key', choiceHint: '使用 Chutes 账号的 API Key' }),
    ],
  }),
  row({
    id: 'copilot-proxy', nameKey: 'Copilot Proxy', logo: 'copilot.svg', darkInvert: true, hint: 'hint.copilot_proxy_local',
    defaultEndpoint: 'http://localhost:3000/v1',
    methods: [{ choiceId: 'copilot-proxy', choiceLabel: 'Copilot Proxy', method: 'local', interactiveOnly: true, baseUrl: 'http://localhost:3000/v1' }],
  }),
  row({
    id: 'github-copilot', nameKey: 'GitHub Copilot', logo: 'copilot.svg', darkInvert: true, hint: 'hint.github_device_login',
    methods: [{ choiceId: 'github-copilot', choiceLabel: 'GitHub Copilot', method: 'device', interactiveOnly: true }],
  }),
  row({
    id: 'deepseek', nameKey: 'DeepSeek', logo: 'deepseek.png', cnOrder: 1, cnRecommended: true, hint: 'hint.api_key',
    registerUrl: 'https://platform.deepseek.com/sign_up', apiKeyUrl: 'https://platform.deepseek.com/api_keys',
    methods: [apiKey('deepseek-api-key', '--deepseek-api-key', 'https://api.deepseek.com', { choiceLabel: 'DeepSeek API Key' })],
  }),
  row({
    id: 'fireworks', nameKey: 'Fireworks', logo: 'fireworks.svg', hint: 'hint.api_key',
    methods: [apiKey('fireworks-api-key', '--fireworks-api-key', 'https://api.fireworks.ai/inference/v1', { choiceLabel: 'Fireworks API Key' })],
  }),
  row({
    id: 'google', nameKey: 'Google', logo: 'gemini.svg', free: true, hint: 'hint.gemini_api_oauth',
    registerUrl: 'https://aistudio.google.com/', apiKeyUrl: 'https://aistudio.google.com/apikey',
    methods: [
      apiKey('gemini-api-key', '--gemini-api-key', 'https://generativelanguage.googleapis.com/v1beta', { choiceLabel: 'Gemini API Key' }),
      { choiceId: 'google-gemini-cli', choiceLabel: 'Gemini CLI OAuth', method: 'oauth', provider: 'google-gemini-cli', interactiveOnly: true },
    ],
  }),
  row({
    id: 'huggingface', nameKey: 'Hugging Face', logo: 'huggingface.svg', hint: 'hint.hf_inference',
    methods: [apiKey('huggingface-api-key', '--huggingface-api-key', 'https://router.huggingface.co/v1', { choiceLabel: 'Hugging Face Token' })],
  }),
  row({
    id: 'microsoft-foundry', nameKey: 'Microsoft Foundry', logo: 'azure-foundry.svg', hint: 'hint.entra_api_key',
    methods: [
      { choiceId: 'microsoft-foundry-entra', choiceLabel: 'wizard.label_entra_id', method: 'entra-id', interactiveOnly: true },
      {
        choiceId: 'microsoft-foundry-apikey', choiceLabel: 'Azure API Key', method: 'api-key', interactiveOnly: true, directConfig: true,
        extraFields: [
          { key: 'endpoint', label: 'Azure OpenAI Endpoint URL', placeholder: 'https://<resource>.openai.azure.com/', required: true, type: 'url' },
          { key: 'modelName', label: 'Deployment / Model name', placeholder: 'gpt-4o', required: true, type: 'text' },
        ],
      },
    ],
  }),
  row({
    id: 'minimax', nameKey: 'MiniMax', logo: 'minimax.png', cnOrder: 5, hint: 'hint.api_key',
    methods: [
      { choiceId: 'minimax-global-oauth', choiceLabel: 'auth.minimax_oauth_global', choiceHint: 'auth.minimax_global_hint', method: 'oauth', provider: 'minimax-portal', interactiveOnly: true },
      { choiceId: 'minimax-global-api', choiceLabel: 'auth.minimax_api_global', choiceHint: 'auth.minimax_global_hint', method: 'api-global', cliFlag: '--minimax-api-key', baseUrl: 'https://api.minimax.io/v1' },
      { choiceId: 'minimax-cn-oauth', choiceLabel: 'auth.minimax_oauth_cn', choiceHint: 'auth.minimax_cn_hint', method: 'oauth-cn', provider: 'minimax-portal', interactiveOnly: true },
      { choiceId: 'minimax-cn-api', choiceLabel: 'auth.minimax_api_cn', choiceHint: 'auth.minimax_cn_hint', method: 'api-cn', cliFlag: '--minimax-api-key', baseUrl: 'https://api.minimaxi.com/v1' },
    ],
  }),
  row({
    id: 'mistral', nameKey: 'Mistral AI', logo: 'mistral.svg', hint: 'hint.api_key',
    methods: [apiKey('mistral-api-key', '--mistral-api-key', 'https://api.mistral.ai/v1', { choiceLabel: 'Mistral API Key' })],
  }),
  row({
    id: 'moonshot', nameKey: 'provider.moonshot', logo: 'moonshot.png', cnOrder: 3, hint: 'hint.kimi_code_moonshot',
    registerUrl: 'https://platform.moonshot.cn/', apiKeyUrl: 'https://platform.moonshot.cn/console/api-keys',
    methods: [
      apiKey('kimi-code-api-key', '--kimi-code-api-key', 'https://api.kimi.com/coding/v1', { choiceLabel: 'auth.moonshot_kimi', provider: 'kimi' }),
      apiKey('moonshot-api-key', '--moonshot-api-key', 'https://api.moonshot.ai/v1', { choiceLabel: 'Moonshot API Key（国际）' }),
      { choiceId: 'moonshot-api-key-cn', choiceLabel: 'Moonshot API Key（国内）', method: 'api-key-cn', cliFlag: '--moonshot-api-key', baseUrl: 'https://api.moonshot.cn/v1' },
    ],
  }),
  row({
    id: 'openai', nameKey: 'OpenAI', logo: 'openai.svg', darkInvert: true, hint: 'hint.codex_oauth_api',
    registerUrl: 'https://platform.openai.com/signup', apiKeyUrl: 'https://platform.openai.com/api-keys',
    methods: [
      { choiceId: 'openai-codex', choiceLabel: 'Codex OAuth', method: 'oauth', provider: 'openai-codex', interactiveOnly: true },
      apiKey('openai-api-key', '--openai-api-key', 'https://api.openai.com/v1', { choiceLabel: 'OpenAI API Key' }),
    ],
  }),
  row({
    id: 'opencode', nameKey: 'OpenCode', logo: 'opencode.svg', hint: 'hint.opencode_zen_go',
    methods: [
      apiKey('opencode-zen', '--opencode-zen-api-key', undefined, { choiceLabel: 'OpenCode Zen' }),
      apiKey('opencode-go', '--opencode-go-api-key', undefined, { choiceLabel: 'OpenCode Go', provider: 'opencode-go' }),
    ],
  }),
  row({
    id: 'openrouter', nameKey: 'OpenRouter', logo: 'openrouter.png', hint: 'hint.api_key',
    registerUrl: 'https://openrouter.ai/', apiKeyUrl: 'https://openrouter.ai/settings/keys',
    methods: [apiKey('openrouter-api-key', '--openrouter-api-key', 'https://openrouter.ai/api/v1', { choiceLabel: 'OpenRouter API Key' })],
  }),
  row({
    id: 'qianfan', nameKey: 'provider.qianfan', logo: 'qianfan.png', cnOrder: 6, hint: 'hint.api_key',
    methods: [apiKey('qianfan-api-key', '--qianfan-api-key', 'https://qianfan.baidubce.com/v2', { choiceLabel: '千帆 API Key' })],
  }),
  row({
    id: 'qwen', nameKey: 'provider.qwen', logo: 'qwen.png', cnOrder: 4, cnRecommended: true, hint: 'hint.qwen_standard_coding',
    registerUrl: 'https://bailian.console.aliyun.com/', apiKeyUrl: 'https://bailian.console.aliyun.com/?apiKey=1',
    methods: [
      { choiceId: 'qwen-standard-api-key-cn', choiceLabel: 'auth.qwen_standard_cn', method: 'standard-api-key-cn', cliFlag: '--modelstudio-standard-api-key-cn', baseUrl: 'https://dashscope.aliyuncs.com/compatible-mode/v1' },
      { choiceId: 'qwen-standard-api-key', choiceLabel: 'auth.qwen_standard_intl', method: 'standard-api-key', cliFlag: '--modelstudio-standard-api-key', baseUrl: 'https://dashscope-intl.aliyuncs.com/compatible-mode/v1' },
      { choiceId: 'qwen-api-key-cn', choiceLabel: 'auth.qwen_coding_cn', method: 'api-key-cn', cliFlag: '--modelstudio-api-key-cn', baseUrl: 'https://coding.dashscope.aliyuncs.com/v1' },
      apiKey('qwen-api-key', '--modelstudio-api-key', 'https://coding-intl.dashscope.aliyuncs.com/v1', { choiceLabel: 'auth.qwen_coding_intl' }),
    ],
  }),
  row({
    id: 'stepfun', nameKey: 'provider.stepfun', logo: 'stepfun.png', cnOrder: 9, hint: 'hint.stepfun_standard_plan',
    methods: [
      { choiceId: 'stepfun-standard-api-key-cn', choiceLabel: 'auth.stepfun_standard_cn', method: 'standard-api-key-cn', cliFlag: '--stepfun-api-key', baseUrl: 'https://api.stepfun.com/v1' },
      { choiceId: 'stepfun-standard-api-key-intl', choiceLabel: 'auth.stepfun_standard_intl', method: 'standard-api-key-intl', cliFlag: '--stepfun-api-key', baseUrl: 'https://api.stepfun.ai/v1' },
      { choiceId: 'stepfun-plan-api-key-cn', choiceLabel: 'auth.stepfun_plan_cn', method: 'plan-api-key-cn', provider: 'stepfun-plan', cliFlag: '--stepfun-api-key', baseUrl: 'https://api.stepfun.com/step_plan/v1' },
      { choiceId: 'stepfun-plan-api-key-intl', choiceLabel: 'auth.stepfun_plan_intl', method: 'plan-api-key-intl', provider: 'stepfun-plan', cliFlag: '--stepfun-api-key', baseUrl: 'https://api.stepfun.ai/step_plan/v1' },
    ],
  }),
  row({
    id: 'synthetic', nameKey: 'Synthetic', logo: 'synthetic.svg', hint: 'hint.anthropic_compat',
    methods: [apiKey('synthetic-api-key', '--synthetic-api-key', 'https://api.synthetic.new/anthropic', { choiceLabel: 'Synthetic API Key' })],
  }),
  row({
    id: 'together', nameKey: 'Together AI', logo: 'together.svg', hint: 'hint.api_key',
    methods: [apiKey('together-api-key', '--together-api-key', 'https://api.together.xyz/v1', { choiceLabel: 'Together API Key' })],
  }),
  row({
    id: 'venice', nameKey: 'Venice AI', logo: 'venice.svg', hint: 'hint.privacy_uncensored',
    methods: [apiKey('venice-api-key', '--venice-api-key', 'https://api.venice.ai/api/v1', { choiceLabel: 'Venice API Key' })],
  }),
  row({
    id: 'nvidia', nameKey: 'NVIDIA', logo: 'nvidia.svg', hint: 'hint.api_key',
    methods: [apiKey('nvidia-api-key', '--nvidia-api-key', 'https://integrate.api.nvidia.com/v1', { choiceLabel: 'NVIDIA API Key' })],
  }),
  row({
    id: 'tencent', nameKey: 'provider.tencent', logo: 'tencent-cloud.svg', cnOrder: 11, hint: 'hint.tencent_tokenhub',
    methods: [apiKey('tokenhub-api-key', '--tokenhub-api-key', 'https://tokenhub.tencentmaas.com/v1', { choiceLabel: 'TokenHub API Key', provider: 'tencent-tokenhub' })],
  }),
  row({
    id: 'volcengine', nameKey: 'provider.volcengine', logo: 'doubao.png', cnOrder: 2, hint: 'hint.api_key',
    registerUrl: 'https://console.volcengine.com/ark', apiKeyUrl: 'https://console.volcengine.com/ark/region:ark+cn-beijing/apiKey',
    methods: [apiKey('volcengine-api-key', '--volcengine-api-key', 'https://ark.cn-beijing.volces.com/api/v3', { choiceLabel: '火山方舟 API Key' })],
  }),
  row({
    id: 'xai', nameKey: 'xAI (Grok)', logo: 'xai.svg', darkInvert: true, hint: 'hint.api_key',
    methods: [apiKey('xai-api-key', '--xai-api-key', 'https://api.x.ai/v1', { choiceLabel: 'xAI API Key' })],
  }),
  row({
    id: 'xiaomi', nameKey: 'provider.xiaomi', logo: 'xiaomi.png', cnOrder: 8, hint: 'hint.api_key',
    methods: [apiKey('xiaomi-api-key', '--xiaomi-api-key', 'https://api.xiaomimimo.com/v1', { choiceLabel: 'MiMo API Key' })],
  }),
  row({
    id: 'zai', nameKey: 'provider.zai', logo: 'zhipu.png', cnOrder: 7, cnRecommended: true, free: true, hint: 'hint.zai_coding_global_cn',
    registerUrl: 'https://open.bigmodel.cn/', apiKeyUrl: 'https://open.bigmodel.cn/usercenter/apikeys',
    methods: [
      apiKey('zai-api-key', '--zai-api-key', 'https://open.bigmodel.cn/api/paas/v4', { choiceLabel: '智谱 API Key' }),
      { choiceId: 'zai-coding-global', choiceLabel: 'auth.zai_coding_global', choiceHint: 'auth.zai_coding_global_hint', method: 'coding-global', cliFlag: '--zai-api-key', baseUrl: 'https://api.z.ai/api/coding/paas/v4' },
      { choiceId: 'zai-coding-cn', choiceLabel: 'auth.zai_coding_cn', choiceHint: 'auth.zai_coding_cn_hint', method: 'coding-cn', cliFlag: '--zai-api-key', baseUrl: 'https://open.bigmodel.cn/api/coding/paas/v4' },
      { choiceId: 'zai-global', choiceLabel: 'auth.zai_global', choiceHint: 'auth.zai_global_hint', method: 'global', cliFlag: '--zai-api-key', baseUrl: 'https://api.z.ai/api/paas/v4' },
      { choiceId: 'zai-cn', choiceLabel: 'auth.zai_cn', choiceHint: 'auth.zai_cn_hint', method: 'cn', cliFlag: '--zai-api-key', baseUrl: 'https://open.bigmodel.cn/api/paas/v4' },
    ],
  }),
  row({
    id: 'cloudflare-ai-gateway', nameKey: 'Cloudflare AI Gateway', logo: 'cloudflare.png', hint: 'hint.cloudflare_gateway',
    methods: [apiKey('cloudflare-ai-gateway-api-key', '--cloudflare-ai-gateway-api-key', undefined, { choiceLabel: 'Cloudflare API Key' })],
  }),
  row({
    id: 'kilocode', nameKey: 'Kilo Gateway', logo: 'kilocode.svg', darkInvert: true, hint: 'hint.openrouter_compat',
    methods: [apiKey('kilocode-api-key', '--kilocode-api-key', 'https://api.kilo.ai/api/gateway', { choiceLabel: 'Kilo API Key' })],
  }),
  row({
    id: 'ai-gateway', nameKey: 'Vercel AI Gateway', logo: 'vercel.png', hint: 'hint.api_key',
    methods: [apiKey('ai-gateway-api-key', '--ai-gateway-api-key', 'https://ai-gateway.vercel.sh/v1', { choiceLabel: 'AI Gateway API Key', provider: 'vercel-ai-gateway' })],
  }),
  row({
    id: 'litellm', nameKey: 'LiteLLM', category: 'selfhosted', logo: 'litellm.png', hint: 'hint.litellm_gateway',
    methods: [apiKey('litellm-api-key', '--litellm-api-key', undefined, { choiceLabel: 'LiteLLM API Key' })],
  }),
  row({
    id: 'ollama', nameKey: 'Ollama', category: 'selfhosted', logo: 'ollama.svg', darkInvert: true, hint: 'hint.cloud_local_open',
    defaultEndpoint: 'http://localhost:11434/v1',
    methods: [{ choiceId: 'ollama', choiceLabel: 'Ollama', method: 'local' }],
  }),
  row({
    id: 'lmstudio', nameKey: 'LM Studio', category: 'selfhosted', logo: 'lmstudio.webp', hint: 'hint.local_llm',
    defaultEndpoint: 'http://localhost:1234/v1',
    methods: [{ choiceId: 'lmstudio', choiceLabel: 'LM Studio', method: 'custom', cliFlag: '--lmstudio-api-key', baseUrl: 'http://localhost:1234/v1' }],
  }),
  row({
    id: 'sglang', nameKey: 'SGLang', category: 'selfhosted', logo: 'sglang.png', hint: 'hint.fast_selfhosted',
    defaultEndpoint: 'http://localhost:30000/v1',
    methods: [{ choiceId: 'sglang', choiceLabel: 'SGLang', method: 'custom' }],
  }),
  row({
    id: 'vllm', nameKey: 'vLLM', category: 'selfhosted', logo: 'vllm.svg', hint: 'hint.selfhosted_openai_compat',
    defaultEndpoint: 'http://localhost:8000/v1',
    methods: [{ choiceId: 'vllm', choiceLabel: 'vLLM', method: 'custom' }],
  }),
  row({
    id: 'builtin-platform', nameKey: 'provider.builtin_platform', logo: 'tidewick-platform.png', cnOrder: 0, cnRecommended: true,
    hint: 'hint.builtin_platform', defaultEndpoint: tokenServiceEndpoint,
    methods: [{ choiceId: 'platform-auto', choiceLabel: '内置平台 (自动配置)', choiceHint: '已登录用户一键开通，无需手动输入', method: 'platform-auto', directConfig: true }],
  }),
  row({
    id: 'custom', nameKey: 'provider.custom', category: 'custom', logo: 'custom.svg', darkInvert: true, hint: 'hint.custom_endpoint',
    methods: [{ choiceId: 'custom-api-key', choiceLabel: '自定义 API Key', method: 'custom' }],
  }),
];

// Address fragments that tell a configured base URL's provider, first match wins.
export const ADDRESS_TABLE: [string, string][] = [
  ['open.bigmodel.cn', 'zai'],
  ['dashscope', 'qwen'],
  ['api.deepseek.com', 'deepseek'],
  ['volces.com', 'volcengine'],
  ['api.openai.com', 'openai'],
  ['generativelanguage.googleapis.com', 'google'],
  ['api.anthropic.com', 'anthropic'],
  ['services.ai.azure.com', 'microsoft-foundry'],
  ['openrouter.ai', 'openrouter'],
  ['api.fireworks.ai', 'fireworks'],
  ['api.mistral.ai', 'mistral'],
  ['api.together.xyz', 'together'],
  ['api.x.ai', 'xai'],
  ['api.venice.ai', 'venice'],
  ['api.minimax', 'minimax'],
  ['api.moonshot.cn', 'moonshot'],
  ['integrate.api.nvidia.com', 'nvidia'],
  ['tokenhub.tencentmaas.com', 'tencent'],
  ['localhost:11434', 'ollama'],
  ['localhost:8000', 'vllm'],
  ['localhost:30000', 'sglang'],
  // The maker's AI gateway as reached inside its own development network.
  ['10.20.30.40:8300', 'builtin-platform'],
];
