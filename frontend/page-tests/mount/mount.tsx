// Shows one part that another screen mounts, on its own, so the page tests
// can drive it before or beside that screen: "mount/index.html#<name>".
// What the part hands back to its host is recorded in window.__host.
import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';
import CustomerServiceDialog from '../../src/app/CustomerServiceDialog';
import { buildConfig, type LanguageCode } from '../../src/config/buildConfig';
import { Toaster } from 'sonner';
import ConfigTab from '../../src/pages/config/ConfigTab';
import PlatformUpdateBadge from '../../src/pages/upgrade/PlatformUpdateBadge';
import PlatformUpgradeDialog from '../../src/pages/upgrade/PlatformUpgradeDialog';
import { useDashboardTour } from '../../src/pages/tour/useDashboardTour';
import { DeployTourTrigger } from '../../src/pages/deploy/deployTour';
import { registerTours } from '../../src/pages/tour/registerTours';
import { usePlatformUpgradeStore } from '../../src/stores/platformUpgradeStore';
import { useSelfUpdateStore } from '../../src/stores/selfUpdateStore';
import { TokenStore } from '../../src/stores/tokenStore';
import { createEngine, engine, loadDictionary } from '../../src/texts/i18n';
import { initialLanguage } from '../../src/texts/languages';
import '../../src/styles.css';

const host: unknown[][] = [];
(window as unknown as { __host: unknown[][] }).__host = host;
const record =
  (name: string) =>
  (...args: unknown[]) =>
    host.push([name, ...args]);

// Both tour triggers as the wizard's configuration step and the dashboard
// mount them; the test sets their conditions through window.__tour and the
// stores they read through window.__stores.
function Tours() {
  const [state, setState] = useState({ stepRunning: false, providerSelected: false, homeShown: false, loggedIn: false });
  Object.assign(window, {
    __tour: (patch: Partial<typeof state>) => setState((s) => ({ ...s, ...patch })),
    __stores: { selfUpdate: useSelfUpdateStore, platformUpgrade: usePlatformUpgradeStore, token: TokenStore },
  });
  const [trigger] = useState(() => new DeployTourTrigger());
  const selected = { current: state.providerSelected };
  Object.assign(window, { __providerSelected: selected });
  useEffect(() => {
    registerTours();
    if (state.stepRunning)
      trigger.schedule(() => (window as unknown as { __providerSelected: { current: boolean } }).__providerSelected.current);
  }, [state.stepRunning, trigger]);
  useDashboardTour({
    homeShown: state.homeShown,
    loggedIn: state.loggedIn,
    openModelSection: record('openModelSection'),
  });
  return (
    <label className="block w-64" data-tour="platform-provider">
      provider
      <select className="w-full border" />
    </label>
  );
}

// The frame's customer-service dialog in one language, offered or not by this
// edition: "#customer-service/en".
function DialogInLanguage({ code }: { code: LanguageCode }) {
  const [languageEngine, setEngine] = useState<ReturnType<typeof createEngine> | null>(null);
  useEffect(() => {
    void loadDictionary(code).then(() =>
      setEngine(createEngine({ ...buildConfig, i18n: { enabled: true, defaultLanguage: code, supportedLanguages: [code] } })),
    );
  }, [code]);
  if (!languageEngine) return null;
  return (
    <I18nextProvider i18n={languageEngine} defaultNS="app">
      <CustomerServiceDialog open onClose={record('close')} />
    </I18nextProvider>
  );
}

const parts: Record<string, () => React.ReactNode> = {
  'customer-service': () => <DialogInLanguage code={(window.location.hash.split('/')[1] ?? 'zh-Hans') as LanguageCode} />,
  tours: () => <Tours />,
  'config-tab': () => <ConfigTab setStatus={record('setStatus')} clearUserStopped={record('clearUserStopped')} />,
  // The dashboard's version link with the dialog it opens, after the
  // start-up check.
  'platform-upgrade': () => {
    void usePlatformUpgradeStore.getState().checkForUpdate();
    return (
      <>
        <PlatformUpdateBadge />
        <PlatformUpgradeDialog />
      </>
    );
  },
};

const part = parts[window.location.hash.slice(1).split('/')[0]];
// The window's language first, as the program's start-up loads it.
void loadDictionary(initialLanguage()).then(() =>
  createRoot(document.getElementById('root')!).render(
    <I18nextProvider i18n={engine()} defaultNS="app">
      <div className="p-6">{part ? part() : 'no such part'}</div>
      <Toaster position="bottom-center" />
    </I18nextProvider>,
  ),
);
