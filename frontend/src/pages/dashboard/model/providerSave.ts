// What the provider dialog does with a sign-in method: which form it shows,
// and how a save checks the key and writes the provider into the platform's
// configuration.
import { catalogDefaultModel, bareModelId, defaultBaseUrl, verifyErrorText } from '../../../providers/providerRules';
import type { AuthMethodInfo, ProviderInfo } from '../../../providers/providerTable';
import { analytics } from '../../../services/analytics';
import { errorText, invoke } from '../../../services/bridge';
import { eventReporter } from '../../../services/eventReporter';
import { engine, t } from '../../../texts/i18n';

export const BUILTIN_PLATFORM = 'builtin-platform';

export interface MethodKinds {
  builtin: boolean;
  browserLogin: boolean;
  localLogin: boolean;
  direct: boolean;
  terminalOnly: boolean;
  keyForm: boolean;
  customEndpoint: boolean;
}

export function methodKinds(provider: ProviderInfo, method: AuthMethodInfo): MethodKinds {
  const builtin = provider.id === BUILTIN_PLATFORM;
  const browserLogin = ['oauth', 'oauth-cn', 'device'].includes(method.method);
  const localLogin = ['cli', 'entra-id'].includes(method.method);
  const direct = method.directConfig === true;
  const terminalOnly = method.interactiveOnly === true && !direct;
  return {
    builtin,
    browserLogin,
    localLogin,
    direct,
    terminalOnly,
    keyForm: !builtin && !browserLogin && !localLogin && !terminalOnly,
    customEndpoint:
      !terminalOnly &&
      (provider.category === 'selfhosted' ||
        provider.category === 'custom' ||
        method.method === 'custom' ||
        method.method === 'local'),
  };
}

export function onboardCommand(method: AuthMethodInfo): string {
  return `tidewick onboard --auth-choice ${method.choiceId}`;
}

export interface SaveForm {
  provider: ProviderInfo;
  method: AuthMethodInfo;
  apiKey: string;
  baseUrl: string;
  model: string;
  extra: Record<string, string>;
  contextWindow: string;
  maxTokens: string;
  port: number;
}

export interface SaveResult {
  success: boolean;
  message: string;
  detail?: string;
  verifyFailed?: boolean;
}

export type SavePhase = 'idle' | 'verifying' | 'saving';

// A decimal integer, or null for an empty field.
export function limitValue(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  return Number(trimmed);
}

async function saveAdvanced(form: SaveForm) {
  const contextWindow = limitValue(form.contextWindow);
  const maxTokens = limitValue(form.maxTokens);
  if (contextWindow === null && maxTokens === null) return;
  try {
    await invoke('update_model_advanced_settings', { providerKey: form.method.provider, contextWindow, maxTokens });
  } catch (e) {
    console.error('[ProviderWizard] update_model_advanced_settings 失败:', errorText(e));
  }
}

async function setDefaultModel(providerKey: string, modelId: string) {
  try {
    await invoke('update_default_model', { providerKey, modelId });
  } catch (e) {
    console.error('[ProviderWizard] update_default_model 失败:', errorText(e));
  }
}

function report(form: SaveForm, source: string, extra: Record<string, unknown>) {
  analytics.track('ai_config', {
    action: 'verify_api',
    provider: form.provider.id,
    auth_method: form.method.choiceId,
    step: 3,
    source,
    ...extra,
  });
}

const hasKey = (key: string) => engine().exists(key);

// The built-in platform is configured already; the save only sets the
// default model.
export async function saveBuiltin(model: string | undefined): Promise<SaveResult> {
  if (model) await setDefaultModel(BUILTIN_PLATFORM, model);
  return { success: true, message: t('wizard.save_success') };
}

export async function saveProvider(
  form: SaveForm,
  source: string,
  onPhase: (phase: SavePhase) => void,
): Promise<SaveResult> {
  const { provider, method } = form;
  const kinds = methodKinds(provider, method);
  onPhase('verifying');
  if (kinds.keyForm && form.apiKey) {
    const base = form.baseUrl || defaultBaseUrl(provider.id, method) || '';
    if (base) {
      try {
        await invoke('verify_api_key', { baseUrl: base, apiKey: form.apiKey, modelId: form.model });
      } catch (e) {
        const error = errorText(e);
        report(form, source, { status: 'verify_fail', error });
        const text = verifyErrorText(error, t, hasKey);
        return { success: false, message: text.message, detail: text.detail, verifyFailed: true };
      }
    }
  }
  onPhase('saving');
  try {
    if (kinds.direct) {
      await invoke('write_provider_config_direct', {
        providerKey: method.provider,
        apiKey: form.apiKey,
        endpoint: form.extra.endpoint ?? '',
        modelId: form.extra.modelName || form.model || '',
        port: form.port,
      });
      eventReporter.report('VERIFY_API');
      report(form, source, { status: 'success' });
    } else {
      const custom = kinds.customEndpoint;
      await invoke('run_onboard', {
        authChoice: method.choiceId,
        apiKey: form.apiKey || null,
        baseUrl: custom ? form.baseUrl || defaultBaseUrl(provider.id, method) || null : null,
        modelId: custom ? form.model || null : null,
        compatibility: custom ? provider.compatibility : null,
        port: form.port,
        installDaemon: true,
        tidewickBin: null,
        cliFlag: method.cliFlag ?? null,
      });
      const catalogued = catalogDefaultModel(provider.id, method.choiceId);
      const model = form.model || (catalogued ? bareModelId(catalogued) : '');
      eventReporter.report('VERIFY_API');
      report(form, source, { status: 'success', model });
      if (method.provider && model) await setDefaultModel(method.provider, model);
    }
    await saveAdvanced(form);
    return { success: true, message: t('wizard.save_success') };
  } catch (e) {
    const error = errorText(e);
    eventReporter.report('VERIFY_API');
    report(form, source, { status: 'fail', error });
    return { success: false, message: error };
  }
}
