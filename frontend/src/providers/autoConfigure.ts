// The built-in AI platform configured in one go for a logged-in user: the
// program writes the provider and its models, and the default model follows
// the remote configuration's tiers for the user's balance.
import { analytics } from '../services/analytics';
import { errorText, invoke } from '../services/bridge';
import { pickRecommendedModel } from './providerRules';

export interface AutoConfigureInput {
  userToken: string;
  pcid: string;
  memberId: number | null;
  deviceId?: number | null;
  source: 'deploy_wizard' | 'dashboard';
}

export interface AutoConfigureBalance {
  // A quiet refresh; null when it gave nothing.
  refresh(): Promise<number | null>;
  known(): number;
}

export type AutoConfigureOutcome =
  | { success: true; modelCount: number; models: string[]; defaultModel: string }
  | { success: false; error: string; errorCode: string };

interface AutoConfigureReply {
  default_model: string;
  models?: string[];
  model_count?: number;
}

type Translate = (key: string) => string;

const CODE_TEXT_KEYS: Record<string, string> = {
  TOKEN_NOT_FOUND: 'wizard.platform_error_no_token',
  BRIDGE_UNAVAILABLE: 'wizard.platform_error_verify_failed',
  NETWORK_ERROR: 'wizard.platform_error_network',
  AUTH_FAILED: 'wizard.platform_error_auth',
};

// The text and code a failed configuration shows.
export function autoConfigureFailure(raw: string, t: Translate, source: AutoConfigureInput['source']) {
  if (raw === 'login_required' && source === 'deploy_wizard')
    return { error: t('wizard.platform_error_login_required'), errorCode: 'LOGIN_REQUIRED' };
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    parsed = undefined;
  }
  if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) {
    const { code, message } = parsed as { code?: unknown; message?: unknown };
    const text = typeof message === 'string' ? message : raw;
    if (typeof code === 'string' && code !== '') {
      const key = CODE_TEXT_KEYS[code];
      return { error: key ? t(key) : text, errorCode: code };
    }
    if (typeof message === 'string') return { error: message, errorCode: '' };
  }
  return { error: raw, errorCode: '' };
}

export async function autoConfigurePlatform(
  input: AutoConfigureInput,
  balance: AutoConfigureBalance,
  t: Translate,
  onChosenDefault?: (model: string, reported: string) => Promise<void>,
): Promise<AutoConfigureOutcome | null> {
  if (!input.userToken || !input.pcid) return null;
  let quota = balance.known();
  try {
    const fresh = await balance.refresh();
    if (fresh !== null) quota = fresh;
  } catch {
    // The balance already known stands.
  }
  try {
    const reply = await invoke<AutoConfigureReply>('platform_auto_configure', {
      userToken: input.userToken,
      pcid: input.pcid,
      memberId: input.memberId ?? null,
      ...(input.source === 'deploy_wizard' ? { deviceId: input.deviceId ?? null } : {}),
    });
    const models = Array.isArray(reply?.models) ? reply.models : [];
    const picked = models.length > 0 ? pickRecommendedModel(quota, models) : null;
    const defaultModel = picked ?? reply.default_model;
    if (onChosenDefault && defaultModel !== reply.default_model) await onChosenDefault(defaultModel, reply.default_model);
    const modelCount = typeof reply.model_count === 'number' ? reply.model_count : models.length;
    analytics.track('ai_config', {
      action: 'platform_auto_configure',
      status: 'success',
      model_count: modelCount,
      source: input.source,
    });
    return { success: true, modelCount, models, defaultModel };
  } catch (e) {
    const raw = errorText(e);
    const failure = autoConfigureFailure(raw, t, input.source);
    analytics.track('ai_config', {
      action: 'platform_auto_configure',
      status: 'fail',
      error_code: failure.errorCode,
      error: raw.slice(0, 200),
      source: input.source,
    });
    return { success: false, ...failure };
  }
}
