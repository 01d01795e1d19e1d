// What lives for the whole page of the main window: platform detection,
// device initialisation with its overlay, the update checks and their
// dialogs, the tray's update request, the popup check, the reporters and the
// login hand-back.
import { Loader2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { hasFeature } from '../config/buildConfig';
import { analytics } from '../services/analytics';
import { errorText, invoke, subscribe } from '../services/bridge';
import { eventReporter } from '../services/eventReporter';
import PlatformUpgradeDialog from '../pages/upgrade/PlatformUpgradeDialog';
import { registerTours } from '../pages/tour/registerTours';
import SelfUpdateDialog from '../pages/upgrade/SelfUpdateDialog';
import { startAnalytics } from '../services/ga4Provider';
import { runPopupCheck } from '../services/popups';
import { readText, StorageKeys, writeText } from '../services/storage';
import { useAppStore, type PlatformInfo } from '../stores/appStore';
import { usePlatformUpgradeStore, useSelfUpdateStore } from '../stores/upgradeStores';
import { useT } from '../texts/i18n';

let popupChecked = false;
let reportersStarted = false;

function startReporters() {
  if (reportersStarted) return;
  reportersStarted = true;
  eventReporter.init().then(() => {
    eventReporter.report('APP_START');
    eventReporter.reportOnline(1);
  });
  const firstLaunch = readText(StorageKeys.analyticsLaunched) === null;
  startAnalytics().then(
    () => {
      analytics.track('app_start', { is_first_launch: firstLaunch });
      if (firstLaunch) writeText(StorageKeys.analyticsLaunched, '1');
    },
    (e) => console.error('[App] analytics 初始化失败:', errorText(e)),
  );
  window.addEventListener('pagehide', () => {
    eventReporter.destroy();
    analytics.flush().finally(() => analytics.destroy());
  });
}

interface LoginSuccess {
  user_token?: string;
  expire_time?: number;
}

function loginFailed(error: string) {
  eventReporter.report('LOGIN_CALLBACK_INVALID');
  analytics.track('auth_login', { method: 'native_callback', status: 'fail', error });
}

export default function GlobalComponent() {
  const { t } = useT();
  const appState = useAppStore((s) => s.appStateMachine);
  const [initializing, setInitializing] = useState(false);
  const updatesChecked = useRef(false);

  useEffect(() => {
    invoke<PlatformInfo>('detect_platform').then(
      (p) => useAppStore.getState().setPlatform(p),
      (e) => console.error('Failed to detect platform:', e),
    );
    startReporters();
    registerTours();
    const stops = [
      subscribe<LoginSuccess>('login-success', (payload) => {
        const token = payload?.user_token;
        if (!token) {
          loginFailed('missing_token');
          return;
        }
        useAppStore
          .getState()
          .handleLoginSuccess(token, Number(payload.expire_time ?? 0))
          .catch((e) => loginFailed(errorText(e)));
      }),
    ];
    if (hasFeature('vinfoUpdate'))
      stops.push(
        subscribe('tray-check-update', () => void useSelfUpdateStore.getState().checkForUpdate(true)),
      );
    return () => stops.forEach((stop) => stop());
  }, []);

  useEffect(() => {
    if (appState === 'INIT') {
      setInitializing(true);
      useAppStore
        .getState()
        .initDevice()
        .finally(() => setInitializing(false));
      return;
    }
    if (!updatesChecked.current) {
      updatesChecked.current = true;
      if (hasFeature('vinfoUpdate')) void useSelfUpdateStore.getState().checkForUpdate(false);
      void usePlatformUpgradeStore.getState().checkForUpdate();
    }
    // The notices come from the maker's configuration, which needs no device
    // record: a registration that failed (account service out of reach) does
    // not hold them back.
    if (!popupChecked) {
      popupChecked = true;
      void runPopupCheck();
    }
  }, [appState]);

  return (
    <>
      {initializing && appState === 'INIT' && (
        <div
          className="fixed inset-0 z-[900] flex flex-col items-center justify-center gap-3 rounded-xl bg-white/80 backdrop-blur-sm dark:bg-slate-900/80"
          data-testid="init-overlay"
        >
          <Loader2 className="animate-spin text-sky-600" size={32} />
          <p className="text-sm text-slate-600 dark:text-slate-300">{t('global.init_device')}</p>
        </div>
      )}
      <SelfUpdateDialog />
      <PlatformUpgradeDialog />
    </>
  );
}
