// The dashboard's AI model tab: the configured provider and model, up to two
// recommended providers, and the provider dialog. A completed dialog writes
// the choice and restarts the Gateway.
import { Loader2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { findProvider, preferredAuthMethod, resolveProviderId } from '../../../providers/providerRules';
import { analytics } from '../../../services/analytics';
import { eventReporter } from '../../../services/eventReporter';
import { fetchRemoteConfig, getRecommendations, localised, type Recommendation } from '../../../services/remoteConfig';
import { useAppStore } from '../../../stores/appStore';
import { TokenStore } from '../../../stores/tokenStore';
import { useT } from '../../../texts/i18n';
import { BUILTIN_PLATFORM, fetchConfiguredModel, type ConfiguredModel } from '../configuredModel';
import { buttonClass } from '../../../app/buttons';
import PlatformBalanceCard from '../token/PlatformBalanceCard';
import { providerName, shown } from './ProviderPicker';
import ProviderLogo from './ProviderLogo';
import ProviderWizard, { type WizardCompletion } from './ProviderWizard';

export interface ModelSectionState {
  configured: ConfiguredModel | null;
  loaded: boolean;
  loading: boolean;
  dismissed: boolean;
  presetProvider: string | null;
}

export const MODEL_SECTION_INITIAL: ModelSectionState = {
  configured: null,
  loaded: false,
  loading: false,
  dismissed: false,
  presetProvider: null,
};

interface DialogState {
  preset: string | null;
  edit: boolean;
  source: 'dashboard' | 'recommendation';
}

const BADGE_COLOURS: Record<string, string> = {
  red: 'bg-red-100 text-red-700',
  blue: 'bg-sky-100 text-sky-700',
  green: 'bg-emerald-100 text-emerald-700',
  orange: 'bg-orange-100 text-orange-700',
};

export function usableModel(reply: ConfiguredModel | null | undefined): reply is ConfiguredModel {
  return !!reply && (reply.hasAuth === true || (!!reply.providerKey && !!reply.baseUrl));
}

const resolvedId = (m: ConfiguredModel | null) =>
  m ? (resolveProviderId(m.providerKey ?? '', m.baseUrl ?? undefined) ?? null) : null;

const mode = (providerId: string) => (providerId === BUILTIN_PLATFORM ? 'platform' : 'custom_key');

export default function ModelSection({
  state,
  update,
  restartGateway,
}: {
  state: ModelSectionState;
  update(patch: Partial<ModelSectionState>): void;
  restartGateway(): Promise<void>;
}) {
  const { t, language } = useT();
  const isLoggedIn = useAppStore((s) => s.isLoggedIn);
  const platformModels = TokenStore((s) => s.models);
  const [dialog, setDialog] = useState<DialogState | null>(null);
  const [recommendations, setRecommendations] = useState<Recommendation[]>([]);
  const configuredId = resolvedId(state.configured);

  const load = () => {
    update({ loading: true });
    fetchConfiguredModel().then(
      (reply) => {
        if (usableModel(reply)) {
          const patch: Partial<ModelSectionState> = { configured: reply, loading: false };
          if (!dialog) patch.presetProvider = resolvedId(reply) ?? 'custom';
          update(patch);
        } else update({ configured: null, loading: false });
      },
      () => update({ loading: false }),
    );
  };

  // The first showing in a visit reads the configured model.
  useEffect(() => {
    if (state.loaded) return;
    update({ loaded: true });
    load();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state.loaded]);

  // Every showing: the remote configuration's recommendations.
  useEffect(() => {
    let shownNow = true;
    void fetchRemoteConfig().then(() => {
      if (shownNow) setRecommendations(getRecommendations(configuredId ?? undefined));
    });
    return () => {
      shownNow = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    setRecommendations(getRecommendations(configuredId ?? undefined));
  }, [configuredId]);

  const closeDialog = () => {
    setDialog(null);
    update({ dismissed: true });
    load();
  };

  const complete = (done: WizardCompletion) => {
    const id = done.provider.id;
    eventReporter.report('SAVE_AI_MODEL');
    analytics.track('ai_config', { action: 'save', provider: id, source: 'dashboard' });
    if (configuredId && (configuredId === BUILTIN_PLATFORM) !== (id === BUILTIN_PLATFORM)) {
      eventReporter.report('TOKEN_MODE_SWITCH');
      analytics.track('token_mode_switch', { from_mode: mode(configuredId), to_mode: mode(id) });
    }
    setDialog(null);
    useAppStore.getState().updateTidewickConfig({
      authChoice: done.authMethod.choiceId,
      customBaseUrl: done.baseUrl,
      customModelId: done.modelId,
      customCompatibility: done.provider.compatibility,
    });
    update({
      configured: { baseUrl: done.baseUrl, modelId: done.modelId, providerKey: id, hasAuth: true },
      presetProvider: id,
    });
    void restartGateway();
  };

  if (state.loading && !dialog)
    return (
      <p className="flex items-center gap-2 text-sm text-slate-500" data-testid="model-loading">
        <Loader2 size={14} className="animate-spin" />
        {t('dashboard.ai_model_loading')}
      </p>
    );

  const showDialog = dialog !== null || (!state.configured && !state.dismissed);
  if (showDialog) {
    const current = dialog ?? { preset: null, edit: false, source: 'dashboard' as const };
    const presetRow = findProvider(current.preset);
    let presetMethod: string | null = null;
    let prefill: { baseUrl?: string | null; modelId?: string | null } | null = null;
    if (current.edit && presetRow) {
      const stored = useAppStore.getState().tidewickConfig.authChoice;
      presetMethod =
        stored !== 'skip' && presetRow.authMethods.some((m) => m.choiceId === stored)
          ? stored
          : preferredAuthMethod(presetRow).choiceId;
      if (state.configured && state.configured.providerKey === presetRow.id)
        prefill = { baseUrl: state.configured.baseUrl, modelId: state.configured.modelId };
    }
    return (
      <ProviderWizard
        key={`${current.preset}-${current.edit}`}
        presetProvider={current.preset}
        presetAuthMethod={presetMethod}
        prefill={prefill}
        source={current.source}
        gatewayPort={useAppStore.getState().tidewickConfig.gatewayPort}
        onClose={closeDialog}
        onComplete={complete}
      />
    );
  }

  const provider = findProvider(configuredId);
  const builtin = configuredId === BUILTIN_PLATFORM;
  const listed = recommendations.filter((r) => findProvider(r.provider_id));
  return (
    <div className="flex flex-col gap-4" data-testid="model-section">
      {state.configured ? (
        <section className="rounded-xl border border-slate-200 bg-white p-4 dark:border-slate-700 dark:bg-slate-800" data-testid="configured-model">
          <div className="flex items-center gap-2">
            <ProviderLogo provider={provider ?? findProvider('custom')} />
            <span className="text-sm font-semibold" data-testid="configured-provider">
              {provider ? providerName(t, provider) : t('provider.custom')}
            </span>
            <span className="rounded bg-emerald-100 px-1.5 text-xs text-emerald-700 dark:bg-emerald-500/15 dark:text-emerald-300">
              {t('dashboard.configured')}
            </span>
          </div>
          {!(builtin && platformModels.length === 0) && (
            <p className="mt-1 text-xs text-slate-500" data-testid="configured-model-id">
              {state.configured.modelId}
            </p>
          )}
          <div className="mt-3 flex gap-2">
            <button
              className={buttonClass.secondary}
              onClick={() => setDialog({ preset: configuredId ?? 'custom', edit: true, source: 'dashboard' })}
              data-testid="edit-config"
            >
              {t('wizard.edit_config')}
            </button>
            <button className={buttonClass.secondary} onClick={() => setDialog({ preset: null, edit: false, source: 'dashboard' })} data-testid="change-provider">
              {t('wizard.change_provider')}
            </button>
          </div>
        </section>
      ) : (
        <section className="rounded-xl border border-slate-200 bg-white p-4 dark:border-slate-700 dark:bg-slate-800" data-testid="model-empty">
          <h3 className="text-sm font-semibold">{t('dashboard.ai_model_title')}</h3>
          <p className="mb-3 text-xs text-slate-500">{t('dashboard.ai_model_desc')}</p>
          <button className={buttonClass.primary} onClick={() => setDialog({ preset: null, edit: false, source: 'dashboard' })} data-testid="wizard-start">
            {t('wizard.start')}
          </button>
        </section>
      )}
      {builtin &&
        (isLoggedIn ? (
          <PlatformBalanceCard />
        ) : (
          <p className="text-sm text-amber-700 dark:text-amber-300" data-testid="login-required-hint">
            {t('platform.login_required_hint')}
          </p>
        ))}
      {listed.length > 0 && (
        <div className="flex gap-3" data-testid="recommendations">
          {listed.map((r) => {
            const row = findProvider(r.provider_id)!;
            return (
              <button
                key={r.provider_id}
                className="flex flex-1 items-start gap-2 rounded-xl border border-slate-200 bg-white p-3 text-left hover:border-sky-400 dark:border-slate-700 dark:bg-slate-800"
                onClick={() => {
                  analytics.track('ai_config', { action: 'recommendation_click', provider: r.provider_id, source: 'recommendation' });
                  setDialog({ preset: r.provider_id, edit: false, source: 'recommendation' });
                }}
                data-testid={`recommendation-${r.provider_id}`}
              >
                <ProviderLogo provider={row} />
                <span>
                  <span className="flex items-center gap-1 text-sm font-medium">
                    {shown(t, row.nameKey)}
                    {localised(r.badge, language) && (
                      <span className={`rounded px-1 text-[10px] ${BADGE_COLOURS[r.badge_color ?? 'blue'] ?? BADGE_COLOURS.blue}`}>
                        {localised(r.badge, language)}
                      </span>
                    )}
                  </span>
                  <span className="block text-xs text-slate-500">{localised(r.tagline, language)}</span>
                </span>
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
