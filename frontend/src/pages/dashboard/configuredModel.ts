// The model the platform is configured with, as `get_configured_model` tells
// it, and the lookup of its provider.
import { invoke } from '../../services/bridge';
import { resolveProviderId } from '../../providers/providerRules';

export interface ConfiguredModel {
  providerKey?: string | null;
  baseUrl?: string | null;
  modelId?: string | null;
  hasAuth?: boolean;
}

export const BUILTIN_PLATFORM = 'builtin-platform';

export function fetchConfiguredModel(): Promise<ConfiguredModel | null> {
  return invoke<ConfiguredModel | null>('get_configured_model');
}

export function providerOf(model: ConfiguredModel | null | undefined): string | null {
  if (!model) return null;
  return resolveProviderId(model.providerKey ?? '', model.baseUrl ?? undefined) ?? null;
}
