// Shows one part that another screen mounts, on its own, so the page tests
// can drive it before or beside that screen: "mount/index.html#<name>".
// What the part hands back to its host is recorded in window.__host.
import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';
import { Toaster } from 'sonner';
import ConfigTab from '../../src/pages/config/ConfigTab';
import PlatformUpdateBadge from '../../src/pages/upgrade/PlatformUpdateBadge';
import PlatformUpgradeDialog from '../../src/pages/upgrade/PlatformUpgradeDialog';
import { usePlatformUpgradeStore } from '../../src/stores/platformUpgradeStore';
import { engine } from '../../src/texts/i18n';
import '../../src/styles.css';

const host: unknown[][] = [];
(window as unknown as { __host: unknown[][] }).__host = host;
const record =
  (name: string) =>
  (...args: unknown[]) =>
    host.push([name, ...args]);

const parts: Record<string, () => React.ReactNode> = {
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

const part = parts[window.location.hash.slice(1)];
createRoot(document.getElementById('root')!).render(
  <I18nextProvider i18n={engine()} defaultNS="app">
    <div className="p-6">{part ? part() : 'no such part'}</div>
    <Toaster position="bottom-center" />
  </I18nextProvider>,
);
