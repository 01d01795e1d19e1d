// The shared rules of both provider set-up screens: the list order, the
// provider of a configured address, default base URL and default model, the
// order of model lists and the texts of a failed key check.
import { orderModels, pickTierDefault } from '../services/remoteConfig';
import { MODEL_CATALOG, type CatalogModel, type ModelCatalog } from './modelCatalog';
import { ADDRESS_TABLE, PROVIDER_TABLE, type AuthMethodInfo, type ProviderInfo } from './providerTable';

// The table with each method's onboarding option and hint taken from the
// catalogue where it names them.
export function mergeWithCatalog(table: ProviderInfo[], catalog: ModelCatalog): ProviderInfo[] {
  return table.map((row) => {
    const entry = catalog[row.id];
    if (!entry) return row;
    return {
      ...row,
      authMethods: row.authMethods.map((m) => {
        const c = entry.authMethods[m.choiceId];
        if (!c) return m;
        return {
          ...m,
          ...(c.cliFlag !== undefined ? { cliFlag: c.cliFlag } : {}),
          ...(c.optionKey !== undefined ? { optionKey: c.optionKey } : {}),
          ...(c.choiceHint !== undefined ? { choiceHint: c.choiceHint } : {}),
        };
      }),
    };
  });
}

const MERGED = mergeWithCatalog(PROVIDER_TABLE, MODEL_CATALOG);
const UNORDERED = 99;

// Sorted by this edition's order; rows without one keep table order after.
export const providerList: ProviderInfo[] = MERGED.map((row, i) => ({ row, i }))
  .sort((a, b) => (a.row.cnOrder ?? UNORDERED) - (b.row.cnOrder ?? UNORDERED) || a.i - b.i)
  .map(({ row }) => row);

export function findProvider(id: string | null | undefined): ProviderInfo | undefined {
  return id ? providerList.find((p) => p.id === id) : undefined;
}

export function isRecommended(p: ProviderInfo): boolean {
  return p.cnRecommended === true;
}

export function resolveProviderId(providerKey: string | null | undefined, baseUrl?: string | null): string | undefined {
  if (providerKey && findProvider(providerKey)) return providerKey;
  if (!baseUrl) return undefined;
  return ADDRESS_TABLE.find(([fragment]) => baseUrl.includes(fragment))?.[1];
}

export function preferredAuthMethod(p: ProviderInfo): AuthMethodInfo {
  return p.authMethods.find((m) => m.method === 'api-key' || m.method.includes('api-key')) ?? p.authMethods[0];
}

export function defaultBaseUrl(providerId: string, method?: AuthMethodInfo | null): string | undefined {
  return method?.baseUrl || findProvider(providerId)?.defaultEndpoint || undefined;
}

export function catalogModels(providerId: string): CatalogModel[] {
  return MODEL_CATALOG[providerId]?.models ?? [];
}

export function catalogDefaultModel(providerId: string, choiceId?: string | null): string | undefined {
  const entry = MODEL_CATALOG[providerId];
  if (!entry) return undefined;
  return (choiceId ? entry.authMethods[choiceId]?.defaultModel : undefined) || entry.defaultModel || undefined;
}

// "kimi/kimi-code" -> "kimi-code"; "chutes/zai-org/GLM-4.7-TEE" -> "zai-org/GLM-4.7-TEE"
export function bareModelId(model: string): string {
  const slash = model.indexOf('/');
  return slash >= 0 ? model.slice(slash + 1) : model;
}

// Pinned model first, then the remote configuration's order, then the rest
// by id descending with digit runs compared as numbers.
export function sortModels<T extends { id: string }>(models: T[], pinnedId?: string | null): T[] {
  return orderModels(models, pinnedId);
}

export function pickRecommendedModel(balance: number, modelIds: string[]): string | null {
  return pickTierDefault(balance, modelIds);
}

type Translate = (key: string, params?: Record<string, unknown>) => string;

export interface VerifyErrorText {
  message: string;
  detail?: string;
}

const MESSAGE_LIMIT = 200;

export function verifyErrorText(error: string, t: Translate, hasKey: (key: string) => boolean): VerifyErrorText {
  const http = /^HTTP\s+(\d{3}):(.*)$/s.exec(error);
  if (http) {
    const [, code, rest] = http;
    const key = `wizard.http_${code}`;
    const message = hasKey(key) ? t(key) : t('wizard.http_unknown', { code });
    return { message, detail: rest.trim() };
  }
  if (error.startsWith('NETWORK: ')) return { message: t('wizard.verify_err_network'), detail: error.slice('NETWORK: '.length) };
  const chars = Array.from(error);
  return { message: chars.length > MESSAGE_LIMIT ? `${chars.slice(0, MESSAGE_LIMIT).join('')}…` : error };
}
