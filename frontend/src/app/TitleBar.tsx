// The window has no system frame: this bar is its drag region and carries the
// logo, the title, the customer-service and user-menu buttons and the window
// buttons.
import { Copy, Headphones, Minus, Square, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { buildConfig } from '../config/buildConfig';
import { getCurrentWindow, getVersion } from '../services/window';
import { useT } from '../texts/i18n';
import { runCloseFlow } from './exitFlow';
import { openCustomerServiceFromFrame } from './frameDialogs';
import UserMenu from './UserMenu';

const buttonClass =
  'flex h-8 w-8 items-center justify-center rounded-md text-slate-500 transition-colors hover:bg-slate-200/70 hover:text-slate-800 dark:text-slate-400 dark:hover:bg-slate-700/70 dark:hover:text-slate-100';

export default function TitleBar() {
  const { t } = useT();
  const win = getCurrentWindow();
  const [maximized, setMaximized] = useState(false);
  const [version, setVersion] = useState('');

  useEffect(() => {
    win.isMaximized().then(setMaximized, () => {});
    getVersion().then(setVersion, () => {});
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const refreshMaximized = () => win.isMaximized().then(setMaximized, () => {});

  const onMouseDown = (e: React.MouseEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest('button, [data-no-drag]')) return;
    if (e.detail === 2) {
      win.toggleMaximize().then(refreshMaximized, () => {});
      return;
    }
    win.startDragging().catch(() => {});
  };

  // The window manager may have maximised or restored the window meanwhile,
  // so the button asks for the state it acts on.
  const toggleMaximize = () => {
    win
      .isMaximized()
      .then((now) => (now ? win.unmaximize() : win.maximize()))
      .then(refreshMaximized, () => {});
  };

  return (
    <header
      className="relative z-40 flex h-10 shrink-0 items-center justify-between border-b border-slate-200/80 bg-white/80 pr-1.5 pl-3 select-none dark:border-slate-700/60 dark:bg-slate-900/80"
      data-testid="titlebar"
      onMouseDown={onMouseDown}
    >
      <div className="flex min-w-0 items-center gap-2">
        <img src="/logo-192.png" alt="" className="h-8 w-8 rounded-[20%]" draggable={false} />
        <span className="truncate text-sm font-semibold text-slate-800 dark:text-slate-100">
          {t('titlebar.app_title', { productName: buildConfig.brand.productName })}
        </span>
        {version && (
          <span className="text-xs text-slate-400 dark:text-slate-500" data-testid="app-version">
            v{version}
          </span>
        )}
      </div>
      <div className="flex items-center gap-0.5">
        <button
          className={buttonClass}
          aria-label="customer-service"
          title={t('menu.customer_service')}
          onClick={openCustomerServiceFromFrame}
        >
          <Headphones size={16} />
        </button>
        <UserMenu buttonClass={buttonClass} />
        <button className={buttonClass} aria-label="minimize" onClick={() => win.minimize().catch(() => {})}>
          <Minus size={16} />
        </button>
        <button className={buttonClass} aria-label="maximize" onClick={toggleMaximize}>
          {maximized ? <Copy size={13} /> : <Square size={13} />}
        </button>
        <button
          className={`${buttonClass} hover:!bg-red-500 hover:!text-white`}
          aria-label="close"
          onClick={() => void runCloseFlow(win)}
        >
          <X size={16} />
        </button>
      </div>
    </header>
  );
}
