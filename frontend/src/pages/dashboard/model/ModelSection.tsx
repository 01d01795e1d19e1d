// The dashboard's AI model tab: the configured provider and model and, for
// the built-in platform, the balance card of a logged-in user.
import { Loader2 } from 'lucide-react';
import { useEffect } from 'react';
import { useAppStore } from '../../../stores/appStore';
import { TokenStore } from '../../../stores/tokenStore';
import { useT } from '../../../texts/i18n';
import { BUILTIN_PLATFORM, fetchConfiguredModel, providerOf, type ConfiguredModel } from '../configuredModel';
import PlatformBalanceCard from '../token/PlatformBalanceCard';

export interface ModelSectionState {
  configured: ConfiguredModel | null;
  loaded: boolean;
  loading: boolean;
}

export function usableModel(reply: ConfiguredModel | null | undefined): reply is ConfiguredModel {
  return !!reply && (reply.hasAuth === true || (!!reply.providerKey && !!reply.baseUrl));
}

export default function ModelSection({
  state,
  update,
}: {
  state: ModelSectionState;
  update(patch: Partial<ModelSectionState>): void;
}) {
  const { t } = useT();
  const isLoggedIn = useAppStore((s) => s.isLoggedIn);
  const platformModels = TokenStore((s) => s.models);

  // The first showing in a visit reads the configured model.
  useEffect(() => {
    if (state.loaded) return;
    update({ loaded: true, loading: true });
    fetchConfiguredModel().then(
      (reply) => update({ configured: usableModel(reply) ? reply : null, loading: false }),
      () => update({ loading: false }),
    );
  }, [state.loaded, update]);

  if (state.loading)
    return (
      <p className="flex items-center gap-2 text-sm text-slate-500" data-testid="model-loading">
        <Loader2 size={14} className="animate-spin" />
        {t('dashboard.ai_model_loading')}
      </p>
    );

  const provider = providerOf(state.configured);
  const builtin = provider === BUILTIN_PLATFORM;
  return (
    <div className="flex flex-col gap-4" data-testid="model-section">
      {state.configured && (
        <section className="rounded-xl border border-slate-200 bg-white p-4 dark:border-slate-700 dark:bg-slate-800" data-testid="configured-model">
          <div className="flex items-center gap-2">
            <span className="text-sm font-semibold" data-testid="configured-provider">
              {provider ?? t('provider.custom')}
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
    </div>
  );
}
