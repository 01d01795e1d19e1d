// The four-step provider dialog: provider, sign-in method, credentials,
// result. A save checks an API key and writes the provider into the
// platform's configuration; the built-in platform is configured in one step
// for a logged-in user.
import { ArrowLeft, Check, ChevronDown, Copy, Eye, EyeOff, Loader2, RefreshCw } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { autoConfigurePlatform, type AutoConfigureOutcome } from '../../../providers/autoConfigure';
import { findProvider, sortModels } from '../../../providers/providerRules';
import type { AuthMethodInfo, ProviderInfo } from '../../../providers/providerTable';
import { analytics } from '../../../services/analytics';
import { errorText, invoke } from '../../../services/bridge';
import { eventReporter } from '../../../services/eventReporter';
import { writeClipboard } from '../../../services/clipboard';
import { openExternal } from '../../../services/links';
import { useAppStore } from '../../../stores/appStore';
import { TokenStore } from '../../../stores/tokenStore';
import { t as translate, useT, type Translate } from '../../../texts/i18n';
import { buttonClass } from '../../../app/buttons';
import { MethodList, ProviderList, providerName, shown } from './ProviderPicker';
import ProviderLogo from './ProviderLogo';
import {
  methodKinds,
  onboardCommand,
  saveBuiltin,
  saveProvider,
  type SavePhase,
  type SaveResult,
} from './providerSave';

export interface WizardCompletion {
  provider: ProviderInfo;
  authMethod: AuthMethodInfo;
  apiKey: string;
  baseUrl: string;
  modelId: string;
}

export interface ProviderWizardProps {
  presetProvider?: string | null;
  presetAuthMethod?: string | null;
  prefill?: { baseUrl?: string | null; modelId?: string | null } | null;
  source: 'dashboard' | 'recommendation';
  gatewayPort?: number;
  onClose(): void;
  onComplete(result: WizardCompletion): void;
}

const DEFAULT_PORT = 18789;
const SUCCESS_CLOSE_MS = 1500;
const STEP_KEYS = ['wizard.step_provider', 'wizard.step_auth', 'wizard.step_credentials', 'wizard.step_result'];
const inputClass =
  'w-full rounded-lg border border-slate-300 px-3 py-1.5 text-sm dark:border-slate-600 dark:bg-slate-900';

function StepDots({ step, t }: { step: number; t: Translate }) {
  return (
    <ol className="mb-4 flex items-center gap-2 text-xs" data-testid="wizard-steps" data-step={step}>
      {STEP_KEYS.map((key, i) => {
        const n = i + 1;
        const done = n < step;
        const current = n === step;
        return (
          <li key={key} className={`flex items-center gap-1 ${current ? 'font-semibold text-sky-600' : 'text-slate-500'}`}>
            <span
              className={`flex h-5 w-5 items-center justify-center rounded-full text-[10px] ${
                current ? 'bg-sky-600 text-white' : done ? 'bg-emerald-500 text-white' : 'bg-slate-200 dark:bg-slate-700'
              }`}
            >
              {done ? <Check size={11} /> : n}
            </span>
            {t(key)}
          </li>
        );
      })}
    </ol>
  );
}

function CommandLine({ command, t }: { command: string; t: Translate }) {
  const [copied, setCopied] = useState(false);
  return (
    <div className="flex items-center gap-2 rounded-lg bg-slate-900 px-3 py-2 font-mono text-xs text-slate-100">
      <code className="flex-1 select-all" data-testid="onboard-command">
        {command}
      </code>
      <button
        aria-label={t('common.copy')}
        onClick={() =>
          writeClipboard(command).then(setCopied)
        }
      >
        {copied ? <Check size={13} /> : <Copy size={13} />}
      </button>
    </div>
  );
}

function Field({ label, badge, children }: { label: string; badge?: string; children: React.ReactNode }) {
  return (
    <label className="flex flex-col gap-1 text-sm">
      <span className="flex items-center gap-1 font-medium">
        {label}
        {badge && <span className="rounded bg-slate-100 px-1 text-[10px] text-slate-500 dark:bg-slate-700">{badge}</span>}
      </span>
      {children}
    </label>
  );
}

// One of the advanced settings' number fields, empty meaning "not set".
function AdvancedNumber(props: {
  name: 'context_window' | 'max_tokens';
  min: number;
  value: string;
  onChange(value: string): void;
  testId: string;
}) {
  const { t } = useT();
  return (
    <Field label={t(`model_advanced.${props.name}`)}>
      <input
        className={inputClass}
        type="number"
        min={props.min}
        max={2048000}
        placeholder={t('model_advanced.placeholder_empty')}
        value={props.value}
        onChange={(e) => props.onChange(e.target.value)}
        data-testid={props.testId}
      />
      <span className="text-xs text-slate-500">{t(`model_advanced.${props.name}_hint`)}</span>
    </Field>
  );
}

export default function ProviderWizard(props: ProviderWizardProps) {
  const { t } = useT();
  const preset = findProvider(props.presetProvider ?? undefined);
  const presetMethod =
    preset?.authMethods.find((m) => m.choiceId === props.presetAuthMethod) ??
    (preset && preset.authMethods.length === 1 ? preset.authMethods[0] : undefined);
  const editMode = !!preset && (!!props.prefill || !!props.presetAuthMethod);

  const [step, setStep] = useState(preset ? (presetMethod ? 3 : 2) : 1);
  const [provider, setProvider] = useState<ProviderInfo | undefined>(preset);
  const [method, setMethod] = useState<AuthMethodInfo | undefined>(presetMethod);
  const [apiKey, setApiKey] = useState('');
  const [showKey, setShowKey] = useState(false);
  const [baseUrl, setBaseUrl] = useState(
    props.prefill?.baseUrl ?? (presetMethod ? (preset?.defaultEndpoint ?? '') : ''),
  );
  const [model, setModel] = useState(props.prefill?.modelId ?? '');
  const [extra, setExtra] = useState<Record<string, string>>({});
  const [contextWindow, setContextWindow] = useState('');
  const [maxTokens, setMaxTokens] = useState('');
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  const [phase, setPhase] = useState<SavePhase>('idle');
  const [result, setResult] = useState<SaveResult | null>(null);
  const [port, setPort] = useState(props.gatewayPort ?? DEFAULT_PORT);
  const [outcome, setOutcome] = useState<AutoConfigureOutcome | null>(null);
  const [configuring, setConfiguring] = useState(false);
  const [configuredHere, setConfiguredHere] = useState(false);
  const completion = useRef<WizardCompletion | null>(null);
  const alive = useRef(true);

  const isLoggedIn = useAppStore((s) => s.isLoggedIn);
  const platformModels = TokenStore((s) => s.models);
  const bridgeAvailable = TokenStore((s) => s.bridgeAvailable);
  const bridgeChecking = TokenStore((s) => s.bridgeChecking);

  const track = (extraParams: Record<string, unknown>) =>
    analytics.track('ai_config', { source: props.source, ...extraParams });

  // Opening.
  useEffect(() => {
    alive.current = true;
    track({ action: 'wizard_open' });
    if (props.gatewayPort === undefined)
      invoke<number>('get_config_gateway_port').then(
        (p) => {
          if (alive.current && typeof p === 'number' && p > 0) setPort(p);
        },
        (e) => console.error('[ProviderWizard] get_config_gateway_port 失败:', errorText(e)),
      );
    if (editMode && preset && presetMethod)
      invoke<{ contextWindow?: number | null; maxTokens?: number | null }>('get_model_advanced_settings', {
        providerKey: presetMethod.provider || preset.id,
      }).then(
        (s) => {
          if (!alive.current) return;
          setContextWindow(s?.contextWindow != null ? String(s.contextWindow) : '');
          setMaxTokens(s?.maxTokens != null ? String(s.maxTokens) : '');
        },
        () => {},
      );
    return () => {
      alive.current = false;
    };
    // Once per opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const builtin = provider?.id === 'builtin-platform';

  // The built-in platform's models, in edit mode or once configured here.
  useEffect(() => {
    if (builtin && step === 3 && (editMode || configuredHere)) void TokenStore.getState().fetchModels();
  }, [builtin, step, editMode, configuredHere]);

  const configureBuiltin = async () => {
    const app = useAppStore.getState();
    if (!app.userToken || !app.pcid || configuring) return;
    setConfiguring(true);
    setOutcome(null);
    const tokens = TokenStore.getState();
    const got = await autoConfigurePlatform(
      { userToken: app.userToken, pcid: app.pcid, memberId: app.memberId || null, source: 'dashboard' },
      { refresh: () => tokens.silentFetchBalance(), known: () => TokenStore.getState().balance },
      translate,
    );
    if (!alive.current) return;
    setConfiguring(false);
    setOutcome(got);
    if (got?.success) {
      setConfiguredHere(true);
      setModel(got.defaultModel);
    }
  };

  const checkThenConfigure = async () => {
    if (await TokenStore.getState().checkBridgeHealth()) await configureBuiltin();
  };

  // Entering step 3 with the built-in platform starts its configuration.
  useEffect(() => {
    if (!builtin || step !== 3 || editMode) return;
    const app = useAppStore.getState();
    if (!app.isLoggedIn || !app.userToken || !app.pcid) return;
    if (outcome || configuring || configuredHere) return;
    void checkThenConfigure();
    // Only on entering the step.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [builtin, step, isLoggedIn]);

  useEffect(() => {
    if (step !== 4 || !result?.success) return;
    const id = setTimeout(() => close(), SUCCESS_CLOSE_MS);
    return () => clearTimeout(id);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [step, result]);

  const enterStep3 = (p: ProviderInfo, m: AuthMethodInfo) => {
    setProvider(p);
    setMethod(m);
    setApiKey('');
    setBaseUrl(p.defaultEndpoint ?? '');
    setModel('');
    setResult(null);
    setExtra({});
    setStep(3);
  };

  const pickProvider = (p: ProviderInfo) => {
    eventReporter.report('SELECT_AI_PROVIDER');
    track({ action: 'select_provider', provider: p.id, step: 1 });
    setProvider(p);
    if (p.authMethods.length === 1) enterStep3(p, p.authMethods[0]);
    else {
      setMethod(undefined);
      setStep(2);
    }
  };

  const pickMethod = (m: AuthMethodInfo) => {
    if (!provider) return;
    track({ action: 'select_auth', provider: provider.id, auth_method: m.choiceId, step: 2 });
    enterStep3(provider, m);
  };

  // Closing; after a successful save it hands the result over first.
  const close = () => {
    const done = completion.current;
    completion.current = null;
    if (done) {
      track({ action: 'wizard_done', provider: done.provider.id });
      props.onComplete(done);
    } else {
      track({ action: 'wizard_cancel', provider: provider?.id });
      props.onClose();
    }
  };

  const save = async () => {
    if (!provider || !method || saving) return;
    setSaving(true);
    setResult(null);
    let outcomeOfSave: SaveResult;
    if (builtin) {
      outcomeOfSave = await saveBuiltin(model || (outcome?.success ? outcome.defaultModel : undefined));
    } else {
      outcomeOfSave = await saveProvider(
        { provider, method, apiKey, baseUrl, model, extra, contextWindow, maxTokens, port },
        props.source,
        setPhase,
      );
    }
    if (!alive.current) return;
    if (outcomeOfSave.success)
      completion.current = {
        provider,
        authMethod: method,
        apiKey: builtin ? '' : apiKey,
        baseUrl: builtin ? (provider.defaultEndpoint ?? '') : baseUrl || provider.defaultEndpoint || '',
        modelId: model || (builtin && outcome?.success ? outcome.defaultModel : ''),
      };
    setResult(outcomeOfSave);
    setStep(4);
    setSaving(false);
    setPhase('idle');
  };

  const body = () => {
    if (step === 1) return <ProviderList onPick={pickProvider} onCancel={close} />;
    if (step === 2 && provider)
      return <MethodList provider={provider} onPick={pickMethod} onBack={() => setStep(1)} onCancel={close} />;
    if (step === 4 && result) return <ResultStep result={result} onBack={() => { setResult(null); setStep(3); }} onClose={close} t={t} />;
    if (!provider || !method) return null;
    const kinds = methodKinds(provider, method);
    const selfhosted = provider.category === 'selfhosted';
    const registerUrl = method.registerUrl ?? provider.registerUrl;
    const apiKeyUrl = method.apiKeyUrl ?? provider.apiKeyUrl;
    const saveHidden = kinds.terminalOnly || (builtin && !configuredHere);
    const saveDisabled = !builtin && (saving || (kinds.keyForm && !selfhosted && apiKey === ''));
    const back = () => {
      if (provider.authMethods.length > 1) setStep(2);
      else {
        setMethod(undefined);
        setStep(1);
      }
    };
    return (
      <div className="flex flex-col gap-3" data-testid="credentials-step" data-kind={kinds.builtin ? 'builtin' : kinds.terminalOnly ? 'terminal' : kinds.keyForm ? 'key' : 'login'}>
        <button className="flex items-center gap-1 self-start text-xs text-sky-600" onClick={back}>
          <ArrowLeft size={12} />
          {t('wizard.back')}
        </button>
        <div className="flex items-center gap-2">
          <ProviderLogo provider={provider} />
          <span className="text-sm font-semibold">{providerName(t, provider)}</span>
          <span className="text-xs text-slate-500">{shown(t, method.choiceLabel)}</span>
        </div>

        {kinds.builtin && (
          <BuiltinPanel
            t={t}
            loggedIn={isLoggedIn}
            showModels={isLoggedIn && (editMode || configuredHere) && platformModels.length > 0}
            models={sortModels(platformModels)}
            model={model}
            onModel={(m) => {
              if (editMode)
                invoke('update_default_model', { providerKey: 'builtin-platform', modelId: m }).catch((e) =>
                  console.error('[ProviderWizard] update_default_model 失败:', errorText(e)),
                );
              setModel(m);
            }}
            onRefreshModels={() => void TokenStore.getState().fetchModels()}
            checking={bridgeChecking}
            unavailable={bridgeAvailable === false}
            configuring={configuring}
            outcome={outcome}
            onRetry={() => void checkThenConfigure()}
          />
        )}

        {(kinds.browserLogin || kinds.localLogin) && !kinds.terminalOnly && (
          <div className="flex flex-col gap-2 text-sm">
            <p>{t('wizard.oauth_cli_hint')}</p>
            <CommandLine command={onboardCommand(method)} t={t} />
            <button className={`${buttonClass.secondary} self-start`} onClick={() => void save()} data-testid="oauth-detect">
              {t('wizard.oauth_cli_detect')}
            </button>
          </div>
        )}

        {kinds.terminalOnly && (
          <div className="flex flex-col gap-2 text-sm">
            <p>{t('wizard.interactive_only_hint')}</p>
            <CommandLine command={onboardCommand(method)} t={t} />
            <button
              className={`${buttonClass.secondary} self-start`}
              onClick={() =>
                invoke('open_terminal_with_command', { command: onboardCommand(method) }).catch((e) =>
                  console.error('[ProviderWizard] open_terminal_with_command 失败:', errorText(e)),
                )
              }
              data-testid="open-terminal"
            >
              {t('wizard.open_terminal')}
            </button>
          </div>
        )}

        {kinds.keyForm && (
          <Field label="API Key" badge={selfhosted ? t('dashboard.optional') : t('dashboard.required')}>
            <span className="relative">
              <input
                autoFocus
                className={`${inputClass} pr-8`}
                type={showKey ? 'text' : 'password'}
                placeholder="sk-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                value={apiKey}
                onChange={(e) => setApiKey(e.target.value)}
                data-testid="api-key"
              />
              <button
                type="button"
                className="absolute top-1/2 right-2 -translate-y-1/2 text-slate-400"
                onClick={() => setShowKey((s) => !s)}
                aria-label="toggle-key"
              >
                {showKey ? <EyeOff size={14} /> : <Eye size={14} />}
              </button>
            </span>
            <span className="flex gap-3 text-xs">
              {registerUrl && (
                <a className="cursor-pointer text-sky-600 hover:underline" onClick={() => openExternal(registerUrl)}>
                  {t('dashboard.no_account', { name: providerName(t, provider) })}
                </a>
              )}
              {apiKeyUrl && (
                <a className="cursor-pointer text-sky-600 hover:underline" onClick={() => openExternal(apiKeyUrl)}>
                  {t('dashboard.has_account')}
                </a>
              )}
            </span>
          </Field>
        )}

        {kinds.direct &&
          !kinds.builtin &&
          (method.extraFields ?? []).map((f) => (
            <Field key={f.key} label={f.label} badge={f.required ? t('dashboard.required') : undefined}>
              <input
                className={inputClass}
                type={f.type === 'url' ? 'url' : 'text'}
                placeholder={f.placeholder}
                value={extra[f.key] ?? ''}
                onChange={(e) => setExtra((x) => ({ ...x, [f.key]: e.target.value }))}
                data-testid={`extra-${f.key}`}
              />
            </Field>
          ))}

        {kinds.customEndpoint && (
          <>
            <Field label={t('dashboard.api_address')}>
              <input className={inputClass} value={baseUrl} onChange={(e) => setBaseUrl(e.target.value)} data-testid="base-url" />
            </Field>
            <Field label={t('dashboard.model_name')}>
              <input
                className={inputClass}
                placeholder={t('dashboard.model_placeholder')}
                value={model}
                onChange={(e) => setModel(e.target.value)}
                data-testid="model-name"
              />
            </Field>
          </>
        )}

        {!kinds.customEndpoint && !kinds.terminalOnly && !kinds.direct && (
          <Field label={t('dashboard.model_name')} badge={t('dashboard.optional')}>
            <input
              className={inputClass}
              placeholder={t('wizard.model_placeholder')}
              value={model}
              onChange={(e) => setModel(e.target.value)}
              data-testid="model-name"
            />
            <span className="text-xs text-slate-500">{t('wizard.model_hint')}</span>
          </Field>
        )}

        {!kinds.terminalOnly && (
          <div className="rounded-lg border border-slate-200 dark:border-slate-700">
            <button
              className="flex w-full items-center justify-between px-3 py-2 text-sm"
              onClick={() => setAdvancedOpen((o) => !o)}
              data-testid="advanced-toggle"
            >
              {t('model_advanced.title')}
              <ChevronDown size={14} className={advancedOpen ? 'rotate-180' : ''} />
            </button>
            {advancedOpen && (
              <div className="grid grid-cols-2 gap-3 px-3 pb-3">
                <AdvancedNumber
                  name="context_window"
                  min={1024}
                  value={contextWindow}
                  onChange={setContextWindow}
                  testId="context-window"
                />
                <AdvancedNumber name="max_tokens" min={1} value={maxTokens} onChange={setMaxTokens} testId="max-tokens" />
              </div>
            )}
          </div>
        )}

        <div className="flex justify-end gap-2">
          <button className={buttonClass.secondary} onClick={close} data-testid="wizard-close">
            {builtin && editMode ? t('wizard.done') : t('wizard.cancel')}
          </button>
          {!saveHidden && (
            <button className={buttonClass.primary} disabled={saveDisabled} onClick={() => void save()} data-testid="wizard-save">
              {saving && <Loader2 size={14} className="animate-spin" />}
              {phase === 'verifying' ? t('wizard.verifying') : phase === 'saving' ? t('wizard.saving') : t('wizard.save_and_apply')}
            </button>
          )}
        </div>
      </div>
    );
  };

  return (
    <div className="rounded-xl border border-slate-200 bg-white p-4 dark:border-slate-700 dark:bg-slate-800" data-testid="provider-wizard">
      <StepDots step={step} t={t} />
      {body()}
    </div>
  );
}

function BuiltinPanel(p: {
  t: Translate;
  loggedIn: boolean;
  showModels: boolean;
  models: { id: string }[];
  model: string;
  onModel(model: string): void;
  onRefreshModels(): void;
  checking: boolean;
  unavailable: boolean;
  configuring: boolean;
  outcome: AutoConfigureOutcome | null;
  onRetry(): void;
}) {
  const { t } = p;
  const failed = p.outcome && !p.outcome.success ? p.outcome.error : null;
  if (!p.loggedIn)
    return (
      <div className="flex items-center gap-3 rounded-lg bg-amber-50 p-3 text-sm text-amber-800 dark:bg-amber-500/10 dark:text-amber-200" data-testid="platform-login-required">
        <span className="flex-1">{t('wizard.platform_login_required')}</span>
        <button className={buttonClass.primary} onClick={() => void useAppStore.getState().openLoginPage()} data-testid="platform-go-login">
          {t('wizard.platform_go_login')}
        </button>
      </div>
    );
  if (p.showModels)
    return (
      <div className="flex flex-col gap-1 text-sm" data-testid="platform-models-select">
        <span className="font-medium">{t('wizard.platform_default_model')}</span>
        <span className="flex gap-2">
          <select className={inputClass} value={p.model || p.models[0]?.id} onChange={(e) => p.onModel(e.target.value)} data-testid="platform-model">
            {p.models.map((m) => (
              <option key={m.id} value={m.id}>
                {m.id}
              </option>
            ))}
          </select>
          <button className={buttonClass.secondary} onClick={p.onRefreshModels} aria-label="refresh-models">
            <RefreshCw size={13} />
          </button>
        </span>
        {failed && <p className="text-xs text-red-600">{failed}</p>}
      </div>
    );
  const line = (text: string, testId: string, retry = false) => (
    <div className="flex items-center gap-2 text-sm" data-testid={testId}>
      {!retry && <Loader2 size={14} className="animate-spin" />}
      <span className="flex-1">{text}</span>
      {retry && (
        <button className={buttonClass.secondary} onClick={p.onRetry} data-testid="platform-retry">
          {t('wizard.platform_retry')}
        </button>
      )}
    </div>
  );
  if (p.checking) return line(t('wizard.platform_checking'), 'platform-checking');
  if (p.unavailable) return line(t('wizard.platform_unavailable'), 'platform-unavailable', true);
  if (p.configuring) return line(t('wizard.platform_configuring'), 'platform-configuring');
  if (failed) return line(failed, 'platform-failed', true);
  return null;
}

function ResultStep({ result, onBack, onClose, t }: { result: SaveResult; onBack(): void; onClose(): void; t: Translate }) {
  return (
    <div className="flex flex-col gap-3" data-testid="wizard-result" data-success={result.success}>
      <h4 className={`text-base font-semibold ${result.success ? 'text-emerald-600' : 'text-red-600'}`}>
        {result.success ? t('wizard.success_title') : result.verifyFailed ? t('wizard.verify_failed_title') : t('wizard.error_title')}
      </h4>
      <p className="text-sm" data-testid="wizard-result-message">
        {result.message}
      </p>
      {result.detail && (
        <pre className="max-h-24 overflow-auto rounded bg-slate-100 p-2 text-xs whitespace-pre-wrap dark:bg-slate-900" data-testid="wizard-result-detail">
          {result.detail}
        </pre>
      )}
      <div className="flex justify-end gap-2">
        {!result.success && (
          <button className={buttonClass.secondary} onClick={onBack} data-testid="wizard-back-to-form">
            {result.verifyFailed ? t('wizard.edit_credentials') : t('wizard.retry')}
          </button>
        )}
        <button className={buttonClass.primary} onClick={onClose} data-testid="wizard-finish">
          {result.success ? t('wizard.done') : t('wizard.close')}
        </button>
      </div>
    </div>
  );
}

