// The rounded window frame: the title bar above the page of the current
// route. On the home route it asks whether the platform is deployed and, if
// so, replaces the route by the dashboard without a history entry.
import { useEffect, useRef } from 'react';
import { Outlet, useLocation, useNavigate } from 'react-router';
import { invoke } from '../services/bridge';
import AboutDialog from './AboutDialog';
import CustomerServiceDialog from './CustomerServiceDialog';
import { useFrameDialogs } from './frameDialogs';
import TitleBar from './TitleBar';

export default function Frame() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const current = useRef(pathname);
  current.current = pathname;
  const dialogs = useFrameDialogs();

  useEffect(() => {
    if (pathname !== '/') return;
    invoke<boolean>('is_tidewick_deployed').then(
      (deployed) => {
        if (deployed === true && current.current === '/') navigate('/dashboard', { replace: true });
      },
      () => {},
    );
  }, [pathname, navigate]);

  return (
    <div
      className="flex h-screen w-screen flex-col overflow-hidden rounded-xl border border-slate-200 bg-slate-50 text-slate-800 dark:border-slate-700 dark:bg-slate-900 dark:text-slate-100"
      data-testid="frame"
    >
      <TitleBar />
      <main className="relative min-h-0 flex-1 overflow-auto" data-testid="page" data-route={pathname}>
        <Outlet />
      </main>
      <CustomerServiceDialog open={dialogs.customerService} onClose={dialogs.close} />
      <AboutDialog open={dialogs.about} onClose={dialogs.close} />
    </div>
  );
}
