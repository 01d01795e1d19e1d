// The configuration step's form: provider, sign-in method, key or address
// and model, the built-in platform's state, the Gateway port and the confirm
// button.
import { ChevronDown, Eye, EyeOff, Loader2, RefreshCw } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { writeClipboard } from '../../services/clipboard';
import { openExternal } from '../../services/links';
import { invoke } from '../../services/bridge';
import { useAppStore } from '../../stores/appStore';
import type { Translate } from '../../texts/i18n';
import { catalogModels, isRecommended, providerList } from '../../providers/providerRules';
import type { AuthMethodInfo, ProviderInfo } from '../../providers/providerTable';
import {
  BUILTIN_PROVIDER,
  isInteractiveOnly,
  onboardCommand,
  showsAddressFields,
  showsApiKey,
  showsModelSuggestions,
  type ConfigForm,
  type ConfigFormState,
} from './configForm';

const KEYED = /^(auth|hint|provider|wizard)\.[a-z0-9_]+$/;

// A label that is a dictionary key is translated; plain text stands as it is.
function label(t: Translate, text: string | undefined): string {
  if (!text) return '';
  return KEYED.test(text) ? t(text) : text;
}

function useDark(): boolean {
  const [dark, setDark] = useState(() => document.documentElement.classList.contains('dark'));
  useEffect(() => {
    const watch = new MutationObserver(() => setDark(document.documentElement.classList.contains('dark')));
    watch.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
    return () => watch.disconnect();
  }, []);
  return dark;
}

function Logo({ p }: { p: ProviderInfo }) {
  const dark = useDark();
  return <img src={p.logo} alt="" className={`h-5 w-5 object-contain ${p.darkInvert && dark ? 'invert' : ''}`} />;
}

function Badge({ children, tone }: { children: React.ReactNode; tone: 'blue' | 'green' | 'slate' }) {
  const colours = { blue: 'bg-blue-100 text-blue-700', green: 'bg-emerald-100 text-emerald-700', slate: 'bg-slate-100 text-slate-600' };
  return <span className={`rounded px-1.5 py-0.5 text-[10px] font-medium ${colours[tone]}`}>{children}</span>;
}

// Closes an open list on a press outside it.
function useOutside(open: boolean, close: () => void) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) close();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open, close]);
  return ref;
}

function ProviderField({ form, f, t }: { form: ConfigForm; f: ConfigFormState; t: Translate }) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const ref = useOutside(open, () => setOpen(false));
  const needle = search.toLowerCase();
  const matches = providerList.filter((p) => label(t, p.nameKey).toLowerCase().includes(needle) || p.id.includes(needle));
  const groups: [string, ProviderInfo[]][] = [
    ['wizard.category_recommended', matches.filter(isRecommended)],
    ['wizard.category_cloud', matches.filter((p) => !isRecommended(p) && p.category === 'cloud')],
    ['wizard.category_selfhosted', matches.filter((p) => !isRecommended(p) && p.category !== 'cloud')],
  ];
  const p = f.provider;
  return (
    <div className="space-y-1" data-tour="platform-provider" ref={ref}>
      <label className="text-xs font-medium text-slate-500">{t('deploy.config_ai_provider')}</label>
      <button
        type="button"
        className="flex w-full items-center gap-2 rounded-lg border border-slate-300 px-3 py-2 text-left text-sm dark:border-slate-600"
        onClick={() => setOpen(!open)}
        data-testid="provider-button"
      >
        {p ? (
          <>
            <Logo p={p} />
            <span>{label(t, p.nameKey)}</span>
            {isRecommended(p) && <Badge tone="blue">{t('wizard.category_recommended')}</Badge>}
            {p.free && <Badge tone="green">{t('dashboard.free')}</Badge>}
          </>
        ) : (
          <span className="text-slate-400">{t('deploy.config_select_provider_hint')}</span>
        )}
        <ChevronDown className="ml-auto h-4 w-4 text-slate-400" />
      </button>
      {open && (
        <div className="absolute z-20 mt-1 max-h-72 w-[calc(100%-2rem)] overflow-auto rounded-lg border border-slate-200 bg-white p-2 shadow-lg dark:border-slate-600 dark:bg-slate-800" data-testid="provider-list">
          <input
            autoFocus
            className="mb-2 w-full rounded border border-slate-300 px-2 py-1 text-sm dark:border-slate-600 dark:bg-slate-900"
            placeholder={t('wizard.search_provider')}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            data-testid="provider-search"
          />
          {matches.length === 0 && <p className="p-2 text-xs text-slate-400">{t('wizard.no_results')}</p>}
          {groups.map(
            ([key, list]) =>
              list.length > 0 && (
                <div key={key}>
                  <p className="px-2 pt-1 text-[11px] text-slate-400">{t(key)}</p>
                  {list.map((row) => (
                    <button
                      key={row.id}
                      type="button"
                      className="flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm hover:bg-slate-100 dark:hover:bg-slate-700"
                      onClick={() => {
                        form.chooseProvider(row.id);
                        setOpen(false);
                        setSearch('');
                      }}
                      data-testid={`provider-${row.id}`}
                    >
                      <Logo p={row} />
                      <span>{label(t, row.nameKey)}</span>
                      <span className="ml-auto truncate text-[11px] text-slate-400">{label(t, row.hint)}</span>
                    </button>
                  ))}
                </div>
              ),
          )}
        </div>
      )}
    </div>
  );
}

function MethodField({ form, f, t }: { form: ConfigForm; f: ConfigFormState; t: Translate }) {
  const p = f.provider;
  if (!p || p.authMethods.length <= 1) return null;
  return (
    <div className="space-y-1">
      <label className="text-xs font-medium text-slate-500">{t('wizard.step_auth')}</label>
      <div className="grid grid-cols-2 gap-2" data-testid="auth-methods">
        {p.authMethods.map((m) => (
          <button
            key={m.choiceId}
            type="button"
            className={`rounded-lg border px-3 py-2 text-left text-sm ${f.method?.choiceId === m.choiceId ? 'border-blue-500 bg-blue-50 dark:bg-blue-950' : 'border-slate-300 dark:border-slate-600'}`}
            onClick={() => form.chooseMethod(m.choiceId)}
            data-testid={`auth-${m.choiceId}`}
          >
            <div>{label(t, m.choiceLabel)}</div>
            {m.choiceHint && <div className="text-[11px] text-slate-400">{label(t, m.choiceHint)}</div>}
          </button>
        ))}
      </div>
    </div>
  );
}

const input = 'w-full rounded-lg border border-slate-300 bg-white px-3 py-2 text-sm dark:border-slate-600 dark:bg-slate-900';

function KeyField({ form, f, t }: { form: ConfigForm; f: ConfigFormState; t: Translate }) {
  const p = f.provider!;
  const m = f.method!;
  const register = m.registerUrl ?? p.registerUrl;
  const keyPage = m.apiKeyUrl ?? p.apiKeyUrl;
  return (
    <div className="space-y-1">
      <label className="flex items-center gap-2 text-xs font-medium text-slate-500">
        API Key
        <Badge tone="slate">{t(p.category === 'selfhosted' ? 'dashboard.optional' : 'dashboard.required')}</Badge>
      </label>
      <div className="relative">
        <input
          className={input}
          type={f.showKey ? 'text' : 'password'}
          placeholder="sk-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
          value={f.apiKey}
          onChange={(e) => form.edit({ apiKey: e.target.value })}
          data-testid="api-key"
          autoComplete="off"
        />
        <button type="button" className="absolute right-2 top-2 text-slate-400" onClick={() => form.edit({ showKey: !f.showKey })}>
          {f.showKey ? <EyeOff className="h-4 w-4" /> : <Eye className="h-4 w-4" />}
        </button>
      </div>
      <div className="flex gap-4 text-xs">
        {register && (
          <button type="button" className="text-blue-600 hover:underline" onClick={() => openExternal(register)}>
            {t('dashboard.no_account', { name: label(t, p.nameKey) })}
          </button>
        )}
        {keyPage && (
          <button type="button" className="text-blue-600 hover:underline" onClick={() => openExternal(keyPage)}>
            {t('dashboard.has_account')}
          </button>
        )}
      </div>
    </div>
  );
}

function ExtraFields({ form, f, m }: { form: ConfigForm; f: ConfigFormState; m: AuthMethodInfo }) {
  return (
    <>
      {(m.extraFields ?? []).map((field) => (
        <div key={field.key} className="space-y-1">
          <label className="flex items-center gap-2 text-xs font-medium text-slate-500">
            {field.label}
            {field.required && <span className="text-red-500">*</span>}
          </label>
          <input
            className={input}
            type={field.type === 'url' ? 'url' : 'text'}
            placeholder={field.placeholder}
            value={f.extra[field.key] ?? ''}
            onChange={(e) => form.editExtra(field.key, e.target.value)}
            data-testid={`extra-${field.key}`}
          />
        </div>
      ))}
    </>
  );
}

function PlatformState({ form, f, t }: { form: ConfigForm; f: ConfigFormState; t: Translate }) {
  const loggedIn = useAppStore((a) => a.isLoggedIn);
  if (!loggedIn)
    return (
      <div className="flex items-center justify-between rounded-lg bg-amber-50 p-3 text-sm text-amber-800 dark:bg-amber-950 dark:text-amber-200" data-testid="platform-need-login">
        <span>{t('wizard.platform_need_login')}</span>
        <button type="button" className="rounded bg-amber-600 px-3 py-1 text-xs text-white" onClick={() => void useAppStore.getState().openLoginPage()}>
          {t('wizard.platform_go_login')}
        </button>
      </div>
    );
  if (f.platform.running)
    return (
      <p className="flex items-center gap-2 text-sm text-slate-500" data-testid="platform-configuring">
        <Loader2 className="h-4 w-4 animate-spin" />
        {t('wizard.platform_configuring')}
      </p>
    );
  const outcome = f.platform.outcome;
  if (outcome && !outcome.success)
    return (
      <div className="flex items-center justify-between rounded-lg bg-red-50 p-3 text-sm text-red-700 dark:bg-red-950 dark:text-red-200" data-testid="platform-error">
        <span>{outcome.error}</span>
        <button type="button" className="rounded bg-red-600 px-3 py-1 text-xs text-white" onClick={() => void form.autoConfigure()}>
          {t('wizard.platform_retry')}
        </button>
      </div>
    );
  return null;
}

function BuiltinModels({ form, f, t }: { form: ConfigForm; f: ConfigFormState; t: Translate }) {
  const [open, setOpen] = useState(false);
  const ref = useOutside(open, () => setOpen(false));
  if (!f.platform.succeeded || f.builtinModels.length === 0) return null;
  const current = f.builtinModel || f.builtinModels[0].id;
  return (
    <div className="space-y-1" ref={ref}>
      <label className="text-xs font-medium text-slate-500">{t('dashboard.model_name')}</label>
      <div className="flex gap-2">
        <button type="button" className={`${input} flex items-center`} onClick={() => setOpen(!open)} data-testid="builtin-model">
          {current}
          <ChevronDown className="ml-auto h-4 w-4 text-slate-400" />
        </button>
        <button type="button" className="flex items-center gap-1 whitespace-nowrap text-xs text-blue-600" onClick={() => void form.loadBuiltinModels()}>
          <RefreshCw className="h-3 w-3" />
          {t('wizard.platform_refresh_models')}
        </button>
      </div>
      {open && (
        <div className="max-h-48 overflow-auto rounded-lg border border-slate-200 bg-white shadow dark:border-slate-600 dark:bg-slate-800">
          {f.builtinModels.map((m) => (
            <button
              key={m.id}
              type="button"
              className="block w-full px-3 py-1.5 text-left text-sm hover:bg-slate-100 dark:hover:bg-slate-700"
              onClick={() => {
                setOpen(false);
                void form.chooseBuiltinModel(m.id);
              }}
            >
              {m.name ?? m.id}
            </button>
          ))}
        </div>
      )}
      <p className="text-[11px] text-slate-400">{t('wizard.model_hint_platform')}</p>
    </div>
  );
}

function ModelSuggestions({ form, f, t }: { form: ConfigForm; f: ConfigFormState; t: Translate }) {
  const [focused, setFocused] = useState(false);
  const needle = f.model.toLowerCase();
  const list = catalogModels(f.provider!.id).filter((m) => m.id.toLowerCase().includes(needle) || m.name.toLowerCase().includes(needle));
  return (
    <div className="relative space-y-1">
      <label className="text-xs font-medium text-slate-500">{t('dashboard.model_name')}</label>
      <input
        className={input}
        placeholder={t('wizard.model_placeholder')}
        value={f.model}
        onChange={(e) => form.edit({ model: e.target.value })}
        onFocus={() => setFocused(true)}
        onBlur={() => setTimeout(() => setFocused(false), 150)}
        data-testid="model-input"
      />
      {focused && list.length > 0 && (
        <div className="absolute z-10 max-h-48 w-full overflow-auto rounded-lg border border-slate-200 bg-white shadow dark:border-slate-600 dark:bg-slate-800" data-testid="model-suggestions">
          {list.map((m) => (
            <button
              key={m.id}
              type="button"
              className="flex w-full items-center gap-2 px-3 py-1.5 text-left text-sm hover:bg-slate-100 dark:hover:bg-slate-700"
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => {
                form.edit({ model: m.id });
                setFocused(false);
              }}
            >
              <span className="font-mono text-xs">{m.id}</span>
              <span className="text-xs text-slate-400">{m.name}</span>
              {m.reasoning && <Badge tone="blue">R</Badge>}
            </button>
          ))}
        </div>
      )}
      <p className="text-[11px] text-slate-400">{t('wizard.model_hint')}</p>
    </div>
  );
}

function AddressFields({ form, f, t }: { form: ConfigForm; f: ConfigFormState; t: Translate }) {
  const [advanced, setAdvanced] = useState(false);
  return (
    <>
      <div className="space-y-1">
        <label className="text-xs font-medium text-slate-500">{t('dashboard.api_address')}</label>
        <input className={input} placeholder="http://localhost:8000/v1/" value={f.baseUrl} onChange={(e) => form.edit({ baseUrl: e.target.value })} data-testid="base-url" />
      </div>
      <div className="space-y-1">
        <label className="text-xs font-medium text-slate-500">{t('dashboard.model_name')}</label>
        <input className={input} placeholder={t('dashboard.model_placeholder')} value={f.model} onChange={(e) => form.edit({ model: e.target.value })} data-testid="model-input" />
      </div>
      <button type="button" className="text-xs text-slate-500" onClick={() => setAdvanced(!advanced)} data-testid="advanced-toggle">
        {t('model_advanced.title')} {advanced ? '▲' : '▼'}
      </button>
      {advanced && (
        <div className="grid grid-cols-2 gap-3">
          <div className="space-y-1">
            <label className="text-xs text-slate-500">{t('model_advanced.context_window')}</label>
            <input className={input} type="number" min={1024} max={2048000} placeholder={t('model_advanced.placeholder_empty')} value={f.contextWindow} onChange={(e) => form.edit({ contextWindow: e.target.value })} data-testid="context-window" />
            <p className="text-[11px] text-slate-400">{t('model_advanced.context_window_hint')}</p>
          </div>
          <div className="space-y-1">
            <label className="text-xs text-slate-500">{t('model_advanced.max_tokens')}</label>
            <input className={input} type="number" min={1} max={2048000} placeholder={t('model_advanced.placeholder_empty')} value={f.maxTokens} onChange={(e) => form.edit({ maxTokens: e.target.value })} data-testid="max-tokens" />
            <p className="text-[11px] text-slate-400">{t('model_advanced.max_tokens_hint')}</p>
          </div>
        </div>
      )}
    </>
  );
}

function CommandNotice({ m, t, terminal }: { m: AuthMethodInfo; t: Translate; terminal: boolean }) {
  const command = onboardCommand(m);
  return (
    <div className="space-y-2 rounded-lg bg-slate-50 p-3 text-sm dark:bg-slate-900" data-testid="command-notice">
      <p>{t(terminal ? 'wizard.interactive_only_hint' : 'wizard.oauth_cli_hint')}</p>
      <div className="flex items-center gap-2">
        <code className="flex-1 rounded bg-slate-900 px-2 py-1 font-mono text-xs text-slate-100">{command}</code>
        {terminal ? (
          <button type="button" className="rounded bg-blue-600 px-3 py-1 text-xs text-white" onClick={() => void invoke('open_terminal_with_command', { command }).catch(() => {})}>
            {t('wizard.open_terminal')}
          </button>
        ) : (
          <button type="button" className="rounded border px-3 py-1 text-xs" onClick={() => void writeClipboard(command)}>
            {t('deploy.action_copy')}
          </button>
        )}
      </div>
    </div>
  );
}

function PortField({ form, f, t }: { form: ConfigForm; f: ConfigFormState; t: Translate }) {
  return (
    <div className="space-y-1">
      <label className="text-xs font-medium text-slate-500" data-testid="gateway-port-label">
        {t('deploy.config_gateway_port')}
      </label>
      <div className="flex items-center gap-3">
        <input className={input.replace('w-full', 'w-32')} type="number" value={f.portText} onChange={(e) => void form.editPort(e.target.value)} data-testid="gateway-port" />
        <span className="text-xs" data-testid="port-note">
          {f.portChecking ? t('deploy.config_port_checking') : f.portNote ? t(f.portNote.key, { port: f.portNote.port }) : ''}
        </span>
      </div>
      <p className="text-[11px] text-slate-400">{t('deploy.config_port_hint')}</p>
    </div>
  );
}

export default function ConfigStep({ form, t }: { form: ConfigForm; t: Translate }) {
  const f = useStore(form.store);
  const p = f.provider;
  const m = f.method;
  const interactive = isInteractiveOnly(m);
  const cliLike = !!m && ['oauth', 'oauth-cn', 'device', 'cli'].includes(m.method) && !m.interactiveOnly;
  return (
    <div className="relative space-y-4" data-testid="config-step">
      <div className="flex items-center justify-between">
        <p className="font-semibold">{t('deploy.config_title')}</p>
        {p && (
          <button type="button" className="text-xs text-slate-500 hover:underline" onClick={() => form.back()} data-testid="config-back">
            {t('wizard.back')}
          </button>
        )}
      </div>
      <ProviderField form={form} f={f} t={t} />
      <MethodField form={form} f={f} t={t} />
      {p && m && showsApiKey(m) && <KeyField form={form} f={f} t={t} />}
      {m?.directConfig && m.method !== 'platform-auto' && <ExtraFields form={form} f={f} m={m} />}
      {p?.id === BUILTIN_PROVIDER && m && <PlatformState form={form} f={f} t={t} />}
      {m && interactive && <CommandNotice m={m} t={t} terminal />}
      {m && cliLike && <CommandNotice m={m} t={t} terminal={false} />}
      {p && showsAddressFields(p, m) && <AddressFields form={form} f={f} t={t} />}
      {p && m && showsModelSuggestions(p, m) && <ModelSuggestions form={form} f={f} t={t} />}
      {p?.id === BUILTIN_PROVIDER && <BuiltinModels form={form} f={f} t={t} />}
      <PortField form={form} f={f} t={t} />
      {f.configError && (
        <div className="rounded-lg border border-red-200 bg-red-50 p-3 text-sm text-red-700 dark:border-red-800 dark:bg-red-950 dark:text-red-200" data-testid="config-error">
          <p>{f.configError.message}</p>
          {f.configError.detail && <p className="text-xs opacity-80">{f.configError.detail}</p>}
          <p className="mt-1 text-xs">{t('deploy.config_error_skip_hint')}</p>
        </div>
      )}
      {!form.confirmHidden() && (
        <div className="flex justify-center pt-2">
          <button
            type="button"
            className="flex items-center gap-2 rounded-lg bg-blue-600 px-6 py-2 text-sm font-medium text-white hover:bg-blue-700 disabled:opacity-50"
            disabled={form.confirmDisabled()}
            onClick={() => void form.submit()}
            data-tour="platform-activate"
            data-testid="config-confirm"
          >
            {f.submitting && <Loader2 className="h-4 w-4 animate-spin" />}
            {t(f.submitting ? 'deploy.action_configuring' : 'deploy.action_confirm_config')}
          </button>
        </div>
      )}
    </div>
  );
}
