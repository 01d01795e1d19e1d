// The root: error screen, translation engine, router; outside the popup
// window also the global component and the toast area.
import { Suspense, useEffect, useState } from 'react';
import { I18nextProvider } from 'react-i18next';
import { createHashRouter, isRouteErrorResponse, RouterProvider, useRouteError } from 'react-router';
import { Toaster } from 'sonner';
import { buildConfig } from '../config/buildConfig';
import LoginDialog from '../pages/dashboard/token/LoginDialog';
import HomePage from '../pages/home/HomePage';
import { getCurrentWindow } from '../services/window';
import { adoptInstallerLanguage, engine, translate } from '../texts/i18n';
import ErrorBoundary from './ErrorBoundary';
import Frame from './Frame';
import GlobalComponent from './GlobalComponent';

// Rendering errors go to the window's error screen rather than the router's
// own; an address without a page shows nothing.
function RouteError() {
  const error = useRouteError();
  if (isRouteErrorResponse(error) && error.status === 404) return null;
  throw error;
}

// Every screen but the home page is a chunk of its own, fetched when its route
// is first opened, so start-up loads only what the home page needs. A route
// takes its screen as `lazy: page(() => import('../pages/x/XPage'))`.
function page(load: () => Promise<{ default: React.ComponentType }>) {
  return async () => ({ Component: (await load()).default });
}

export function createRouter() {
  return createHashRouter([
    {
      path: '/',
      element: <Frame />,
      errorElement: <RouteError />,
      children: [
        { index: true, element: <HomePage /> },
        { path: 'deploy', lazy: page(() => import('../pages/deploy/DeployPage')) },
        { path: 'dashboard', lazy: page(() => import('../pages/dashboard/DashboardPage')) },
        { path: 'config', lazy: page(() => import('../pages/config/ConfigPage')) },
        { path: 'monitor', lazy: page(() => import('../pages/monitor/MonitorPage')) },
        { path: 'help', lazy: page(() => import('../pages/help/HelpPage')) },
        { path: 'settings', lazy: page(() => import('../pages/settings/SettingsPage')) },
      ],
    },
    { path: '/popup', lazy: page(() => import('../pages/popup/PopupPage')), errorElement: <RouteError /> },
  ]);
}

function setWindowTitle() {
  const title = translate(engine(), 'titlebar.app_title', {
    productName: buildConfig.brand.productName,
  });
  getCurrentWindow()
    .setTitle(title)
    .catch((e) => console.error('[App] setTitle 失败:', e));
}

function Shown({ children }: { children: React.ReactNode }) {
  useEffect(() => {
    void adoptInstallerLanguage();
    setWindowTitle();
    const e = engine();
    e.on('languageChanged', setWindowTitle);
    return () => e.off('languageChanged', setWindowTitle);
  }, []);
  return <>{children}</>;
}

export default function Root({ popup }: { popup: boolean }) {
  const [router] = useState(createRouter);
  return (
    <ErrorBoundary>
      <I18nextProvider i18n={engine()} defaultNS="app">
        <Suspense fallback={<div>Loading...</div>}>
          <Shown>
            <RouterProvider router={router} />
            {!popup && <GlobalComponent />}
            {!popup && <LoginDialog />}
            {!popup && <Toaster position="bottom-center" richColors closeButton={false} />}
          </Shown>
        </Suspense>
      </I18nextProvider>
    </ErrorBoundary>
  );
}
