// The deploy wizard's configuration step: the provider form's state, the
// built-in platform's one-step configuration, the confirm rules and the
// submit that writes the provider and hands over to the health check.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { analytics } from '../../services/analytics';
import { errorText, invoke } from '../../services/bridge';
import { reportEvent } from '../../services/eventReporter';
import { tokenService } from '../../services/tokenService';
import { useAppStore } from '../../stores/appStore';
import { TokenStore } from '../../stores/tokenStore';
import { engine, t } from '../../texts/i18n';
import { autoConfigurePlatform, type AutoConfigureOutcome } from '../../providers/autoConfigure';
import {
  bareModelId,
  catalogDefaultModel,
  defaultBaseUrl,
  findProvider,
  sortModels,
  verifyErrorText,
} from '../../providers/providerRules';
import type { AuthMethodInfo, ProviderInfo } from '../../providers/providerTable';
import { DEFAULT_GATEWAY_PORT } from './wizardModel';

export const BUILTIN_PROVIDER = 'builtin-platform';
const OAUTH_LIKE = ['oauth', 'oauth-cn', 'device', 'cli'];
const NO_KEY_METHODS = [...OAUTH_LIKE, 'entra-id', 'local'];
const NOT_VERIFIED_METHODS = [...OAUTH_LIKE, 'entra-id', 'setup-token'];

export interface BuiltinModel {
  id: string;
  name?: string;
}

export interface ConfigFormState {
  provider: ProviderInfo | null;
  method: AuthMethodInfo | null;
  // Whether the user chose a provider (the preselection is not a choice).
  userPicked: boolean;
  apiKey: string;
  showKey: boolean;
  baseUrl: string;
  model: string;
  builtinModel: string;
  extra: Record<string, string>;
  contextWindow: string;
  maxTokens: string;
  configError: { message: string; detail?: string } | null;
  submitting: boolean;
  platform: { running: boolean; succeeded: boolean; attempted: boolean; outcome: AutoConfigureOutcome | null };
  builtinModels: BuiltinModel[];
  portText: string;
  portChecking: boolean;
  portNote: { key: string; port: number } | null;
}

// What a provider choice and the back link clear.
function clearedValues() {
  return {
    apiKey: '',
    baseUrl: '',
    model: '',
    builtinModel: '',
    extra: {},
    contextWindow: '',
    maxTokens: '',
    configError: null,
  };
}

function emptyForm(): ConfigFormState {
  return {
    provider: null,
    method: null,
    userPicked: false,
    showKey: false,
    ...clearedValues(),
    submitting: false,
    platform: { running: false, succeeded: false, attempted: false, outcome: null },
    builtinModels: [],
    portText: '',
    portChecking: false,
    portNote: null,
  };
}

export function isInteractiveOnly(m: AuthMethodInfo | null): boolean {
  return !!m && m.interactiveOnly === true && m.directConfig !== true;
}

export function showsApiKey(m: AuthMethodInfo | null): boolean {
  if (!m || m.method === 'platform-auto') return false;
  if (m.interactiveOnly && !m.directConfig) return false;
  return m.method === 'api-key' || !NO_KEY_METHODS.includes(m.method);
}

// A self-hosted service usually runs without a key: its field is optional.
export function keyRequired(p: ProviderInfo | null, m: AuthMethodInfo | null): boolean {
  return showsApiKey(m) && m?.directConfig !== true && p?.category !== 'selfhosted';
}

export function showsAddressFields(p: ProviderInfo | null, m: AuthMethodInfo | null): boolean {
  if (!p || isInteractiveOnly(m)) return false;
  return p.category === 'selfhosted' || p.category === 'custom' || m?.method === 'custom' || m?.method === 'local';
}

export function showsModelSuggestions(p: ProviderInfo | null, m: AuthMethodInfo | null): boolean {
  return !!p && p.id !== BUILTIN_PROVIDER && !showsAddressFields(p, m) && !isInteractiveOnly(m);
}

export function onboardCommand(m: AuthMethodInfo): string {
  return `tidewick onboard --auth-choice ${m.choiceId}`;
}

function methodBaseUrl(p: ProviderInfo, m: AuthMethodInfo | null): string {
  return m?.baseUrl || defaultBaseUrl(p.id, m) || p.defaultEndpoint || '';
}

function intOrNull(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  return Number.parseInt(trimmed, 10);
}

function track(params: Record<string, unknown>) {
  analytics.track('ai_config', { ...params, source: 'deploy_wizard' });
}

export interface ConfigHost {
  // The platform's path when this run installed it, else null.
  tidewickBin(): string | null;
  setSubStep(key: string): void;
  done(): void;
  deployLog(text: string): void;
}

export class ConfigForm {
  readonly store: StoreApi<ConfigFormState> = createStore<ConfigFormState>(emptyForm);
  private portSeq = 0;
  private closed = false;

  constructor(private readonly host: ConfigHost) {}

  get state(): ConfigFormState {
    return this.store.getState();
  }

  private set(patch: Partial<ConfigFormState> | ((s: ConfigFormState) => Partial<ConfigFormState>)) {
    if (!this.closed) this.store.setState(patch);
  }

  close() {
    this.closed = true;
  }

  private userLog(level: 'info' | 'success' | 'warning' | 'error', message: string) {
    useAppStore.getState().addLog({ level, message });
  }

  // Entering the step: the port as found, the built-in platform preselected.
  enter() {
    const port = useAppStore.getState().tidewickConfig.gatewayPort;
    this.set({ ...emptyForm(), portText: String(port) });
    const builtin = findProvider(BUILTIN_PROVIDER);
    if (builtin) this.applyProvider(builtin, false);
  }

  private applyProvider(p: ProviderInfo, picked: boolean) {
    const method = p.authMethods.length === 1 ? p.authMethods[0] : null;
    this.set((s) => ({
      ...clearedValues(),
      provider: p,
      method,
      userPicked: s.userPicked || picked,
      baseUrl: methodBaseUrl(p, method),
    }));
    this.maybeAutoConfigure();
  }

  chooseProvider(id: string) {
    const p = findProvider(id);
    if (!p) return;
    track({ action: 'select_provider', provider: p.id, step: 4 });
    this.applyProvider(p, true);
  }

  back() {
    this.set({ ...clearedValues(), provider: null, method: null });
  }

  chooseMethod(choiceId: string) {
    const p = this.state.provider;
    const m = p?.authMethods.find((x) => x.choiceId === choiceId);
    if (!p || !m) return;
    track({ action: 'select_auth', provider: p.id, auth_method: m.choiceId, step: 4 });
    this.set({ method: m, apiKey: '', extra: {}, baseUrl: methodBaseUrl(p, m), model: '' });
    this.maybeAutoConfigure();
  }

  edit(patch: Partial<Pick<ConfigFormState, 'apiKey' | 'showKey' | 'baseUrl' | 'model' | 'contextWindow' | 'maxTokens'>>) {
    this.set(patch);
  }

  editExtra(key: string, value: string) {
    this.set((s) => ({ extra: { ...s.extra, [key]: value } }));
  }

  // ---- Gateway port ----------------------------------------------------------

  async editPort(text: string) {
    const parsed = Number.parseInt(text, 10);
    const port = Number.isNaN(parsed) ? DEFAULT_GATEWAY_PORT : parsed;
    const seq = ++this.portSeq;
    useAppStore.getState().updateTidewickConfig({ gatewayPort: port });
    this.set({ portText: Number.isNaN(parsed) ? String(port) : text, portChecking: true, portNote: null });
    let check: { available: boolean; suggested_port: number };
    try {
      check = await invoke('check_port_available', { port });
    } catch {
      check = { available: true, suggested_port: port };
    }
    if (seq !== this.portSeq) return;
    if (check.available) {
      this.set({ portChecking: false, portNote: { key: 'deploy.config_port_available', port } });
    } else {
      useAppStore.getState().updateTidewickConfig({ gatewayPort: check.suggested_port });
      this.set({
        portChecking: false,
        portText: String(check.suggested_port),
        portNote: { key: 'deploy.config_port_switched', port: check.suggested_port },
      });
    }
  }

  // ---- built-in platform -----------------------------------------------------

  private loggedIn() {
    const app = useAppStore.getState();
    return app.isLoggedIn && !!app.userToken && !!app.pcid;
  }

  maybeAutoConfigure() {
    const s = this.state;
    if (s.provider?.id !== BUILTIN_PROVIDER || !s.method) return;
    if (s.platform.attempted || s.platform.running) return;
    const app = useAppStore.getState();
    if (!this.loggedIn() || !app.memberId) return;
    void this.autoConfigure();
  }

  async autoConfigure() {
    const app = useAppStore.getState();
    this.set((s) => ({ platform: { ...s.platform, running: true, attempted: true, outcome: null } }));
    const known = () => {
      const b = (TokenStore.getState() as { balance?: unknown }).balance;
      return typeof b === 'number' ? b : 0;
    };
    const outcome = await autoConfigurePlatform(
      { userToken: app.userToken, pcid: app.pcid, memberId: app.memberId || null, deviceId: app.serverDeviceId || null, source: 'deploy_wizard' },
      {
        refresh: async () => {
          const r = await tokenService.getBalance();
          const b = r && typeof r === 'object' ? (r as { balance?: unknown }).balance : undefined;
          return typeof b === 'number' ? b : null;
        },
        known,
      },
      (key) => t(key),
      async (model) => {
        try {
          await invoke('update_default_model', { providerKey: BUILTIN_PROVIDER, modelId: model });
        } catch (e) {
          console.error('[deploy] update_default_model 失败:', errorText(e));
        }
      },
    );
    const succeeded = outcome?.success === true;
    this.set((s) => ({
      platform: { ...s.platform, running: false, succeeded: s.platform.succeeded || succeeded, outcome },
      ...(outcome?.success ? { builtinModel: outcome.defaultModel } : {}),
    }));
    if (succeeded) await this.loadBuiltinModels();
  }

  async loadBuiltinModels() {
    try {
      const reply = await tokenService.getModels();
      const list: unknown = Array.isArray(reply) ? reply : (reply as { data?: unknown } | null)?.data;
      const models = Array.isArray(list)
        ? list.filter((m): m is BuiltinModel => !!m && typeof m === 'object' && typeof (m as BuiltinModel).id === 'string')
        : [];
      this.set({ builtinModels: sortModels(models) });
    } catch (e) {
      console.error('[deploy] 获取模型列表失败:', errorText(e));
    }
  }

  async chooseBuiltinModel(id: string) {
    this.set({ builtinModel: id });
    try {
      await invoke('update_default_model', { providerKey: BUILTIN_PROVIDER, modelId: id });
    } catch (e) {
      console.error('[deploy] update_default_model 失败:', errorText(e));
    }
  }

  // ---- confirm and submit ------------------------------------------------------

  confirmHidden(): boolean {
    return isInteractiveOnly(this.state.method);
  }

  confirmDisabled(): boolean {
    const { provider, method, submitting, platform, apiKey, extra } = this.state;
    if (submitting || !provider) return true;
    if (provider.id === BUILTIN_PROVIDER) return !platform.succeeded || platform.running;
    if (provider.authMethods.length > 1 && !method) return true;
    if (keyRequired(provider, method) && apiKey.trim() === '') return true;
    if (method?.directConfig && (method.extraFields ?? []).some((f) => f.required && (extra[f.key] ?? '').trim() === ''))
      return true;
    return false;
  }

  private async finishWrites(port: number, installDaemon: boolean) {
    if (installDaemon) {
      try {
        await invoke('plugin:autostart|enable');
      } catch (e) {
        console.error('[deploy] 开机自启动设置失败:', errorText(e));
      }
    }
    try {
      await invoke('update_gateway_port', { port });
    } catch (e) {
      console.error('[deploy] update_gateway_port 失败:', errorText(e));
    }
  }

  async submit() {
    if (this.confirmHidden() || this.confirmDisabled()) return;
    const { provider, method } = this.state;
    if (!provider) return;
    reportEvent('DEPLOY_CONFIG_SUBMIT');
    this.set({ configError: null, submitting: true });
    this.host.setSubStep('deploy.config_executing');
    const { gatewayPort: port, installDaemon } = useAppStore.getState().tidewickConfig;

    if (provider.id === BUILTIN_PROVIDER) {
      if (!this.state.platform.succeeded) {
        this.set({ submitting: false });
        if (!this.state.platform.attempted) this.maybeAutoConfigure();
        return;
      }
      this.userLog('success', t('deploy.config_done'));
      try {
        await invoke('update_gateway_port', { port });
      } catch {
        // Kept as it was; the port can be changed later.
      }
      if (installDaemon) await invoke('plugin:autostart|enable').catch(() => {});
      this.set({ submitting: false });
      this.host.done();
      return;
    }

    const s = this.state;
    const authChoice = method?.choiceId ?? 'skip';
    const model = s.model.trim() || s.builtinModel || '';
    const base = s.baseUrl.trim() || (method ? defaultBaseUrl(provider.id, method) : undefined) || provider.defaultEndpoint || '';
    const apiKey = s.apiKey.trim();
    const kind = method?.method ?? '';
    track({ action: 'verify_api', provider: provider.id, step: 4 });

    const verifies = (kind === 'api-key' || !NOT_VERIFIED_METHODS.includes(kind)) && apiKey !== '' && base !== '';
    if (verifies) {
      this.host.setSubStep('deploy.config_verifying');
      try {
        await invoke('verify_api_key', { baseUrl: base, apiKey, modelId: model });
        this.userLog('success', t('deploy.config_verify_ok'));
      } catch (e) {
        const shown = verifyErrorText(errorText(e), (k, p) => t(k, p ?? {}), (k) => engine().exists(k));
        const text = shown.detail ? `${shown.message} (${shown.detail})` : shown.message;
        this.set({ configError: shown, submitting: false });
        this.userLog('warning', `${t('deploy.config_verify_fail')}: ${text}`);
        track({ action: 'verify_api', provider: provider.id, step: 4, status: 'fail' });
        return;
      }
    }

    try {
      if (method?.directConfig) {
        await invoke('write_provider_config_direct', {
          providerKey: method.provider,
          apiKey,
          endpoint: (s.extra.endpoint ?? '').trim(),
          modelId: (s.extra.modelName ?? '').trim() || model,
          port,
        });
      } else {
        await invoke('run_onboard', {
          authChoice,
          apiKey: apiKey || null,
          baseUrl: base || null,
          modelId: model || null,
          compatibility: provider.compatibility ?? null,
          port,
          installDaemon: true,
          tidewickBin: this.host.tidewickBin(),
          cliFlag: method?.cliFlag ?? null,
        });
      }
      this.userLog('success', t('deploy.config_done'));
      track({ action: 'verify_api', provider: provider.id, step: 4, status: 'success' });
      if (method?.provider) await this.writeModelSettings(method, provider, model);
    } catch (e) {
      const error = errorText(e);
      this.host.deployLog(`配置警告: ${error}`);
      this.userLog('warning', t('deploy.config_skipped_warning', { error }));
      track({ action: 'verify_api', provider: provider.id, step: 4, status: 'fail' });
    }
    await this.finishWrites(port, installDaemon);
    this.set({ submitting: false });
    this.host.done();
  }

  private async writeModelSettings(method: AuthMethodInfo, provider: ProviderInfo, model: string) {
    const fallback = catalogDefaultModel(provider.id, method.choiceId);
    const modelId = model || (fallback ? bareModelId(fallback) : '');
    if (modelId) {
      try {
        await invoke('update_default_model', { providerKey: method.provider, modelId });
      } catch (e) {
        console.error('[deploy] update_default_model 失败:', errorText(e));
      }
    }
    const contextWindow = intOrNull(this.state.contextWindow);
    const maxTokens = intOrNull(this.state.maxTokens);
    if (contextWindow !== null || maxTokens !== null) {
      try {
        await invoke('update_model_advanced_settings', { providerKey: method.provider, contextWindow, maxTokens });
      } catch (e) {
        console.error('[deploy] update_model_advanced_settings 失败:', errorText(e));
      }
    }
  }
}
