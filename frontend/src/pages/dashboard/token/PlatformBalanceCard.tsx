// The built-in platform's balance card for a logged-in user: the quota left
// and used, its expiry, warnings, the purchase records, the models with their
// ratios, and a refresh limited to one every 30 seconds.
import { AlertTriangle, Info, Loader2, Receipt, RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { analytics } from '../../../services/analytics';
import { errorText, invoke } from '../../../services/bridge';
import { eventReporter } from '../../../services/eventReporter';
import { useAppStore } from '../../../stores/appStore';
import { TokenStore } from '../../../stores/tokenStore';
import { useT } from '../../../texts/i18n';
import PurchaseRecordsDialog from './PurchaseRecordsDialog';
import RatioBadge from './RatioBadge';
import { grouped } from './tokenNames';

export const REFRESH_COOLDOWN_S = 30;
export const STALE_AFTER_MS = 120_000;
const MODELS_SHOWN = 12;

function isStale(): boolean {
  const { conversedSinceLastFetch, lastBalanceFetchedAt } = TokenStore.getState();
  return conversedSinceLastFetch || Date.now() - lastBalanceFetchedAt > STALE_AFTER_MS;
}

export default function PlatformBalanceCard() {
  const { t } = useT();
  const s = TokenStore();
  const [cooldown, setCooldown] = useState(0);
  const [cooldownUntil, setCooldownUntil] = useState(0);
  const [recordsOpen, setRecordsOpen] = useState(false);
  const [allModels, setAllModels] = useState(false);
  const tried = useRef(false);
  const refreshing = useRef(false);

  // Ensure-and-fetch: configure the built-in provider once when no token is
  // stored, then read balance and models.
  const ensureAndFetch = useCallback(async () => {
    const app = useAppStore.getState();
    const tokens = TokenStore.getState();
    if (app.memberId) void tokens.fetchPurchaseHistory(app.memberId);
    if (!tokens.hasToken && app.userToken && app.pcid) {
      if (tried.current) return;
      tried.current = true;
      try {
        await invoke('platform_auto_configure', {
          userToken: app.userToken,
          pcid: app.pcid,
          memberId: app.memberId || null,
          deviceId: app.serverDeviceId || null,
        });
        await TokenStore.getState().checkToken();
        eventReporter.report('TOKEN_AUTO_CONFIGURE_SUCCESS');
        analytics.track('token_configure', { status: 'success' });
      } catch (e) {
        tried.current = false;
        eventReporter.report('TOKEN_AUTO_CONFIGURE_FAIL');
        analytics.track('token_configure', { status: 'fail', error: errorText(e) });
      }
    }
    if (TokenStore.getState().hasToken) await Promise.all([tokens.fetchBalance(), tokens.fetchModels()]);
  }, []);

  // First showing.
  useEffect(() => {
    const { bridgeAvailable, hasToken } = TokenStore.getState();
    if (bridgeAvailable === true) {
      if (hasToken) {
        if (isStale()) void TokenStore.getState().silentFetchBalance();
      } else void ensureAndFetch();
    } else if (bridgeAvailable === null) {
      void TokenStore.getState()
        .checkBridgeHealth()
        .then((ok) => {
          if (ok) void ensureAndFetch();
        });
    }
  }, [ensureAndFetch]);

  // The window shown again.
  useEffect(() => {
    const onVisible = () => {
      if (document.visibilityState !== 'visible') return;
      const { bridgeAvailable, hasToken } = TokenStore.getState();
      if (bridgeAvailable && hasToken && isStale()) void TokenStore.getState().silentFetchBalance();
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => document.removeEventListener('visibilitychange', onVisible);
  }, []);

  // The countdown is read from the clock, so a late tick never drifts it.
  useEffect(() => {
    if (cooldownUntil === 0) return;
    const tick = () => {
      const left = Math.max(Math.ceil((cooldownUntil - Date.now()) / 1000), 0);
      setCooldown(left);
      if (left === 0) setCooldownUntil(0);
    };
    const id = setInterval(tick, 1000);
    return () => clearInterval(id);
  }, [cooldownUntil]);

  const refresh = async () => {
    if (cooldown > 0 || refreshing.current) return;
    refreshing.current = true;
    analytics.track('token_balance', { action: 'refresh', trigger: 'manual' });
    const tokens = TokenStore.getState();
    if (await tokens.checkBridgeHealth()) {
      if (TokenStore.getState().hasToken) await Promise.all([tokens.fetchBalance(), tokens.fetchModels()]);
      else {
        tried.current = false;
        await ensureAndFetch();
      }
      const { memberId } = useAppStore.getState();
      if (memberId) void tokens.fetchPurchaseHistory(memberId);
    }
    refreshing.current = false;
    setCooldown(REFRESH_COOLDOWN_S);
    setCooldownUntil(Date.now() + REFRESH_COOLDOWN_S * 1000);
  };

  const refreshButton = (
    <button
      className="flex h-7 min-w-7 items-center justify-center rounded-md border border-slate-200 px-1.5 text-xs text-slate-500 hover:text-sky-600 dark:border-slate-600"
      title={cooldown > 0 ? t('platform.refresh_cooldown', { seconds: cooldown }) : t('platform.refresh')}
      onClick={() => void refresh()}
      data-testid="balance-refresh"
      data-cooldown={cooldown}
    >
      {cooldown > 0 ? cooldown : <RefreshCw size={13} />}
    </button>
  );

  const box = 'rounded-xl border border-slate-200 bg-white p-4 dark:border-slate-700 dark:bg-slate-800';

  if (s.bridgeAvailable === false && !s.bridgeChecking)
    return (
      <section className={box} data-testid="balance-card" data-state="unavailable">
        <div className="flex items-start gap-2 text-sm text-amber-700 dark:text-amber-300">
          <AlertTriangle size={16} className="mt-0.5 shrink-0" />
          <div className="flex-1">
            <p className="font-medium">{t('platform.service_unavailable')}</p>
            <p className="text-xs opacity-80">{t('platform.service_unavailable_hint')}</p>
          </div>
          {refreshButton}
        </div>
      </section>
    );

  if (s.bridgeChecking && !s.isLoading)
    return (
      <section className={box} data-testid="balance-card" data-state="checking">
        <p className="flex items-center gap-2 text-sm text-slate-500">
          <Loader2 size={14} className="animate-spin" />
          {t('platform.checking_service')}
        </p>
      </section>
    );

  const empty = !s.isLoading && s.balance <= 0 && s.fragmentQuota <= 0;
  const fragmentWarning =
    !s.isLoading && ((s.balance <= 0 && s.fragmentQuota > 0) || (s.balance > 0 && s.isFragmentActive));
  const models = allModels ? s.models : s.models.slice(0, MODELS_SHOWN);

  return (
    <section className={`${box} flex flex-col gap-3`} data-testid="balance-card" data-state="ready">
      {empty && (
        <div className="rounded-lg bg-amber-50 p-2 text-sm text-amber-700 dark:bg-amber-500/10 dark:text-amber-300" data-testid="quota-warning">
          {s.usedQuota > 0 || s.purchaseHistory.length > 0 ? t('platform.quota_exhausted') : t('platform.no_quota')}
        </div>
      )}
      {fragmentWarning && (
        <div className="rounded-lg bg-amber-50 p-2 text-sm text-amber-700 dark:bg-amber-500/10 dark:text-amber-300" data-testid="fragment-card-warning">
          <p className="font-medium">{t('platform.fragment_warning_title')}</p>
          <p className="text-xs">{t('platform.fragment_warning_body')}</p>
        </div>
      )}
      <div className="flex items-center gap-3 text-sm">
        <span>
          {t('platform.balance')}{' '}
          {s.isLoading ? (
            <Loader2 size={13} className="inline animate-spin" />
          ) : (
            <b data-testid="balance-value">{grouped(s.balance)}</b>
          )}{' '}
          tokens
        </span>
        <span className="text-slate-500">
          {t('platform.used')} <span data-testid="used-value">{grouped(s.usedQuota)}</span> tokens
        </span>
        {s.currentExpiredTime > 0 && (
          <span className="text-xs text-slate-500" data-testid="balance-expiry">
            {new Date(s.currentExpiredTime * 1000).toLocaleDateString('zh-CN')} {t('platform.expires_suffix')}
          </span>
        )}
        <span className="ml-auto flex items-center gap-2">
          {s.purchaseHistory.length > 0 && (
            <button
              className="flex items-center gap-1 text-xs text-sky-600 hover:underline"
              onClick={() => {
                eventReporter.report('TOKEN_PURCHASE_HISTORY_VIEW');
                analytics.track('token_purchase', { action: 'history_view', source: 'balance_card' });
                setRecordsOpen(true);
              }}
              data-testid="view-records"
            >
              <Receipt size={13} />
              {t('platform.view_purchase_records')}
            </button>
          )}
          {refreshButton}
        </span>
      </div>
      {s.models.length > 0 && (
        <div data-testid="platform-models">
          <p className="mb-1 flex items-center gap-1 text-xs text-slate-500">
            {t('platform.available_models')} ({s.models.length})
            <span title={t('platform.ratio_explanation')}>
              <Info size={12} />
            </span>
          </p>
          <div className="flex flex-wrap gap-1.5">
            {models.map((m) => (
              <span key={m.id} className="rounded-md bg-slate-100 px-2 py-0.5 text-xs dark:bg-slate-700" data-testid="model-chip">
                {m.id}
                <RatioBadge model={m} />
              </span>
            ))}
            {s.models.length > MODELS_SHOWN && (
              <button className="text-xs text-sky-600 hover:underline" onClick={() => setAllModels((a) => !a)} data-testid="models-toggle">
                {allModels ? t('platform.collapse_models') : `+${s.models.length - MODELS_SHOWN}`}
              </button>
            )}
          </div>
        </div>
      )}
      {recordsOpen && <PurchaseRecordsDialog records={s.purchaseHistory} onClose={() => setRecordsOpen(false)} />}
    </section>
  );
}
