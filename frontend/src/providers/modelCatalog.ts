// The model catalogue: per provider id the default model ("<provider>/<id>"),
// the defaults of single auth methods, and the models offered for it. A
// trailing "*" in the lists below marks a reasoning model.

export interface CatalogModel {
  id: string;
  name: string;
  reasoning: boolean;
  ctx: number;
}

export interface CatalogAuthMethod {
  method?: string;
  provider?: string;
  cliFlag?: string;
  optionKey?: string;
  choiceLabel?: string;
  choiceHint?: string;
  interactiveOnly?: boolean;
  defaultModel?: string;
  baseUrl?: string;
  includeModels?: string[];
  excludeModels?: string[];
  extraFields?: unknown[];
  directConfig?: boolean;
}

export interface CatalogEntry {
  authMethods: Record<string, CatalogAuthMethod>;
  defaultModel?: string;
  models: CatalogModel[];
  endpoints: Record<string, string>;
}

export type ModelCatalog = Record<string, CatalogEntry>;

// The catalogue gives no per-model limits; this is the window the platform
// assumes for a model it knows nothing more about.
const DEFAULT_CONTEXT = 128_000;

function model(listed: string): CatalogModel {
  const reasoning = listed.endsWith('*');
  const id = reasoning ? listed.slice(0, -1) : listed;
  return { id, name: id.slice(id.lastIndexOf('/') + 1), reasoning, ctx: DEFAULT_CONTEXT };
}

function entry(defaultModel: string | undefined, models: string[], methodDefaults: Record<string, string> = {}): CatalogEntry {
  const authMethods: Record<string, CatalogAuthMethod> = {};
  for (const [choiceId, value] of Object.entries(methodDefaults)) authMethods[choiceId] = { defaultModel: value };
  return { authMethods, defaultModel, models: models.map(model), endpoints: {} };
}

export const MODEL_CATALOG: ModelCatalog = {
  'ai-gateway': entry(undefined, []),
  'anthropic': entry("anthropic/claude-opus-4-7", []),
  'arcee': entry("arcee/trinity-large-thinking", [
    "trinity-large-preview",
    "trinity-large-thinking*",
    "trinity-mini",
  ]),
  'byteplus': entry("byteplus/seed-1-8-251228", [
    "glm-4-7-251222",
    "kimi-k2-5-260127",
    "seed-1-8-251228",
    "ark-code-latest",
    "doubao-seed-code",
    "glm-4.7",
    "kimi-k2-thinking",
    "kimi-k2.5",
  ]),
  'chutes': entry("chutes/zai-org/GLM-4.7-TEE", [
    "MiniMaxAI/MiniMax-M2.5-TEE*",
    "NousResearch/DeepHermes-3-Mistral-24B-Preview",
    "NousResearch/Hermes-4-14B*",
    "NousResearch/Hermes-4-405B-FP8-TEE*",
    "Qwen/Qwen2.5-72B-Instruct",
    "Qwen/Qwen2.5-Coder-32B-Instruct",
    "Qwen/Qwen2.5-VL-32B-Instruct",
    "Qwen/Qwen3-14B*",
    "Qwen/Qwen3-235B-A22B-Instruct-2507-TEE*",
    "Qwen/Qwen3-235B-A22B-Thinking-2507*",
    "Qwen/Qwen3-30B-A3B*",
    "Qwen/Qwen3-32B*",
    "Qwen/Qwen3-Coder-Next-TEE*",
    "Qwen/Qwen3-Next-80B-A3B-Instruct",
    "Qwen/Qwen3-VL-235B-A22B-Instruct",
    "Qwen/Qwen3.5-397B-A17B-TEE*",
    "Qwen/Qwen3Guard-Gen-0.6B",
    "XiaomiMiMo/MiMo-V2-Flash-TEE*",
    "chutesai/Mistral-Small-3.1-24B-Instruct-2503",
    "chutesai/Mistral-Small-3.2-24B-Instruct-2506",
    "deepseek-ai/DeepSeek-R1-0528-TEE*",
    "deepseek-ai/DeepSeek-R1-Distill-Llama-70B*",
    "deepseek-ai/DeepSeek-V3",
    "deepseek-ai/DeepSeek-V3-0324-TEE*",
    "deepseek-ai/DeepSeek-V3.1-TEE*",
    "deepseek-ai/DeepSeek-V3.1-Terminus-TEE*",
    "deepseek-ai/DeepSeek-V3.2-TEE*",
    "moonshotai/Kimi-K2.5-TEE*",
    "nvidia/NVIDIA-Nemotron-3-Nano-30B-A3B-BF16-TEE*",
    "openai/gpt-oss-120b-TEE*",
    "openai/gpt-oss-20b*",
    "rednote-hilab/dots.ocr",
    "tngtech/DeepSeek-TNG-R1T2-Chimera*",
    "tngtech/R1T2-Chimera-Speed*",
    "unsloth/Llama-3.2-1B-Instruct",
    "unsloth/Llama-3.2-3B-Instruct",
    "unsloth/Mistral-Nemo-Instruct-2407",
    "unsloth/Mistral-Small-24B-Instruct-2501",
    "unsloth/gemma-3-12b-it",
    "unsloth/gemma-3-27b-it",
    "unsloth/gemma-3-4b-it",
    "zai-org/GLM-4.6-FP8*",
    "zai-org/GLM-4.6-TEE*",
    "zai-org/GLM-4.6V*",
    "zai-org/GLM-4.7-FP8*",
    "zai-org/GLM-4.7-TEE*",
    "zai-org/GLM-5-TEE*",
  ]),
  'cloudflare-ai-gateway': entry("cloudflare-ai-gateway/claude-sonnet-4-5", []),
  'copilot-proxy': entry(undefined, [
    "gpt-5.2",
    "gpt-5.2-codex",
    "gpt-5.1",
    "gpt-5.1-codex",
    "gpt-5.1-codex-max",
    "gpt-5-mini",
    "claude-opus-4.6",
    "claude-opus-4.5",
    "claude-sonnet-4.5",
    "claude-haiku-4.5",
    "gemini-3-pro",
    "gemini-3-flash",
    "grok-code-fast-1",
  ]),
  'deepseek': entry("deepseek/deepseek-chat", [
    "deepseek-chat",
    "deepseek-reasoner*",
  ]),
  'fireworks': entry("fireworks/accounts/fireworks/routers/kimi-k2p5-turbo", []),
  'github-copilot': entry("github-copilot/claude-opus-4.6", []),
  'google': entry("google/gemini-3.1-pro-preview", []),
  'huggingface': entry("huggingface/deepseek-ai/DeepSeek-R1", [
    "deepseek-ai/DeepSeek-R1*",
    "deepseek-ai/DeepSeek-V3.1",
    "openai/gpt-oss-120b",
    "meta-llama/Llama-3.3-70B-Instruct-Turbo",
  ]),
  'kilocode': entry("kilocode/kilo/auto", [
    "kilo/auto*",
  ]),
  'litellm': entry("litellm/claude-opus-4-6", []),
  'microsoft-foundry': entry(undefined, []),
  'minimax': entry("minimax/MiniMax-M2.7", [
    "MiniMax-M2.7*",
    "MiniMax-M2.7-highspeed*",
  ]),
  'mistral': entry("mistral/mistral-large-latest", [
    "codestral-latest",
    "devstral-medium-latest",
    "magistral-small*",
    "mistral-large-latest",
    "mistral-medium-2508",
    "mistral-small-latest*",
    "pixtral-large-latest",
  ]),
  'moonshot': entry("moonshot/kimi-k2.6", [
    "kimi-k2-thinking*",
    "kimi-k2-thinking-turbo*",
    "kimi-k2-turbo",
    "kimi-k2.5",
  ], {"kimi-code-api-key": "kimi/kimi-code"}),
  'ollama': entry(undefined, []),
  'openai': entry("openai/gpt-5.4", []),
  'opencode': entry("opencode/claude-opus-4-6", []),
  'openrouter': entry("openrouter/auto", []),
  'qianfan': entry("qianfan/deepseek-v3.2", []),
  'qwen': entry("qwen/qwen3.5-plus", [
    "MiniMax-M2.5*",
    "glm-4.7",
    "glm-5",
    "kimi-k2.5",
    "qwen3-coder-next",
    "qwen3-coder-plus",
    "qwen3-max-2026-01-23",
    "qwen3.5-plus",
    "qwen3.6-plus",
  ]),
  'sglang': entry(undefined, []),
  'stepfun': entry("stepfun/step-3.5-flash", [
    "step-3.5-flash*",
    "step-3.5-flash-2603*",
  ], {"stepfun-standard-api-key-cn": "stepfun/step-3.5-flash", "stepfun-standard-api-key-intl": "stepfun/step-3.5-flash", "stepfun-plan-api-key-cn": "stepfun-plan/step-3.5-flash", "stepfun-plan-api-key-intl": "stepfun-plan/step-3.5-flash"}),
  'synthetic': entry("synthetic/hf:MiniMaxAI/MiniMax-M2.5", [
    "hf:deepseek-ai/DeepSeek-R1-0528",
    "hf:deepseek-ai/DeepSeek-V3",
    "hf:deepseek-ai/DeepSeek-V3-0324",
    "hf:deepseek-ai/DeepSeek-V3.1",
    "hf:deepseek-ai/DeepSeek-V3.1-Terminus",
    "hf:deepseek-ai/DeepSeek-V3.2",
    "hf:zai-org/GLM-4.5",
    "hf:zai-org/GLM-4.6",
    "hf:zai-org/GLM-4.7",
    "hf:zai-org/GLM-5*",
    "hf:openai/gpt-oss-120b",
    "hf:moonshotai/Kimi-K2-Instruct-0905",
    "hf:moonshotai/Kimi-K2-Thinking*",
    "hf:moonshotai/Kimi-K2.5*",
    "hf:meta-llama/Llama-3.3-70B-Instruct",
    "hf:meta-llama/Llama-4-Maverick-17B-128E-Instruct-FP8",
    "hf:MiniMaxAI/MiniMax-M2.5",
    "hf:Qwen/Qwen3-235B-A22B-Instruct-2507",
    "hf:Qwen/Qwen3-235B-A22B-Thinking-2507*",
    "hf:Qwen/Qwen3-Coder-480B-A35B-Instruct",
    "hf:Qwen/Qwen3-VL-235B-A22B-Instruct",
  ]),
  'together': entry("together/moonshotai/Kimi-K2.5", [
    "deepseek-ai/DeepSeek-R1*",
    "deepseek-ai/DeepSeek-V3.1",
    "zai-org/GLM-4.7",
    "moonshotai/Kimi-K2-Instruct-0905",
    "moonshotai/Kimi-K2.5*",
    "meta-llama/Llama-3.3-70B-Instruct-Turbo",
    "meta-llama/Llama-4-Maverick-17B-128E-Instruct-FP8",
    "meta-llama/Llama-4-Scout-17B-16E-Instruct",
  ]),
  'venice': entry("venice/kimi-k2-5", [
    "claude-opus-4-5*",
    "claude-opus-4-6*",
    "claude-sonnet-4-5*",
    "claude-sonnet-4-6*",
    "deepseek-v3.2*",
    "zai-org-glm-4.6",
    "zai-org-glm-4.7*",
    "zai-org-glm-4.7-flash*",
    "olafangensan-glm-4.7-flash-heretic*",
    "zai-org-glm-5*",
    "openai-gpt-4o-2024-11-20",
    "openai-gpt-4o-mini-2024-07-18",
    "openai-gpt-52*",
    "openai-gpt-52-codex*",
    "openai-gpt-53-codex*",
    "openai-gpt-54*",
    "gemini-3-flash-preview*",
    "gemini-3-pro-preview*",
    "gemini-3-1-pro-preview*",
    "google-gemma-3-27b-it",
    "grok-41-fast*",
    "grok-code-fast-1*",
    "hermes-3-llama-3.1-405b",
    "kimi-k2-thinking*",
    "kimi-k2-5*",
    "llama-3.2-3b",
    "llama-3.3-70b",
    "minimax-m21*",
    "minimax-m25*",
    "nvidia-nemotron-3-nano-30b-a3b",
    "openai-gpt-oss-120b",
    "qwen3-235b-a22b-instruct-2507",
    "qwen3-235b-a22b-thinking-2507*",
    "qwen3-coder-480b-a35b-instruct",
    "qwen3-coder-480b-a35b-instruct-turbo",
    "qwen3-next-80b",
    "qwen3-vl-235b-a22b",
    "qwen3-5-35b-a3b*",
    "mistral-31-24b",
    "qwen3-4b*",
    "venice-uncensored",
  ]),
  'vllm': entry(undefined, []),
  'volcengine': entry("volcengine/doubao-seed-1-8-251228", [
    "deepseek-v3-2-251201",
    "doubao-seed-1-8-251228",
    "glm-4-7-251222",
    "kimi-k2-5-260127",
    "doubao-seed-code-preview-251028",
    "ark-code-latest",
    "doubao-seed-code",
    "doubao-seed-code-preview-251028",
    "glm-4.7",
    "kimi-k2-thinking",
    "kimi-k2.5",
  ]),
  'xai': entry("xai/grok-4", [
    "grok-3",
    "grok-3-fast",
    "grok-3-mini*",
    "grok-3-mini-fast*",
    "grok-4*",
    "grok-4-0709",
    "grok-4-fast*",
    "grok-4-fast-non-reasoning",
    "grok-4-1-fast*",
    "grok-4-1-fast-non-reasoning",
    "grok-4.20-beta-latest-non-reasoning",
    "grok-4.20-beta-latest-reasoning*",
    "grok-code-fast-1*",
  ]),
  'xiaomi': entry("xiaomi/mimo-v2-flash", []),
  'zai': entry("zai/glm-5.1", [
    "glm-5.1*",
    "glm-5*",
    "glm-5-turbo*",
    "glm-5v-turbo*",
    "glm-4.7*",
    "glm-4.7-flash*",
    "glm-4.7-flashx*",
    "glm-4.6*",
    "glm-4.6v*",
    "glm-4.5*",
    "glm-4.5-air*",
    "glm-4.5-flash*",
    "glm-4.5v*",
  ]),
  'lmstudio': entry("lmstudio/qwen/qwen3.5-9b", []),
  'nvidia': entry("nvidia/nvidia/nemotron-3-super-120b-a12b", [
    "nvidia/nemotron-3-super-120b-a12b",
    "moonshotai/kimi-k2.5",
    "minimaxai/minimax-m2.5",
    "z-ai/glm5",
  ]),
  'builtin-platform': entry(undefined, []),
  'tencent': entry("tencent-tokenhub/hy3-preview", [
    "hy3-preview*",
  ]),
};
