// The user menu under the title bar's user button.
import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { ChevronRight, CircleUserRound } from 'lucide-react';
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { buildConfig } from '../config/buildConfig';
import { analytics } from '../services/analytics';
import { eventReporter } from '../services/eventReporter';
import { openExternal } from '../services/links';
import { getCurrentWindow } from '../services/window';
import { useAppStore } from '../stores/appStore';
import { useDeployingStore } from '../stores/deployingStore';
import { useT } from '../texts/i18n';
import { runExitFlow } from './exitFlow';
import { openAbout, openCustomerServiceFromFrame } from './frameDialogs';
import { setTheme, storedTheme, type ThemeChoice } from './theme';

const THEMES: { choice: ThemeChoice; key: string }[] = [
  { choice: 'light', key: 'menu.theme_light' },
  { choice: 'dark', key: 'menu.theme_dark' },
  { choice: 'system', key: 'menu.theme_system' },
];

const itemClass =
  'flex h-9 cursor-pointer items-center justify-between rounded-md px-3 text-sm text-slate-700 outline-none data-[highlighted]:bg-slate-100 dark:text-slate-200 dark:data-[highlighted]:bg-slate-700/70';

export default function UserMenu({ buttonClass }: { buttonClass: string }) {
  const { t } = useT();
  const navigate = useNavigate();
  const isLoggedIn = useAppStore((s) => s.isLoggedIn);
  const [open, setOpen] = useState(false);
  const [themeOpen, setThemeOpen] = useState(false);
  const [theme, setThemeState] = useState<ThemeChoice>(storedTheme());

  const onOpenChange = (next: boolean) => {
    setOpen(next);
    if (next) setThemeState(storedTheme());
    else setThemeOpen(false);
  };

  const currentThemeKey = THEMES.find((x) => x.choice === theme)?.key ?? 'menu.theme_system';

  return (
    <DropdownMenu.Root open={open} onOpenChange={onOpenChange} modal={false}>
      <DropdownMenu.Trigger asChild>
        <button className={buttonClass} aria-label="user-menu">
          <CircleUserRound size={17} />
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          side="bottom"
          align="end"
          sideOffset={8}
          className="z-[1000] w-56 rounded-xl border border-slate-200 bg-white p-1.5 shadow-xl dark:border-slate-700 dark:bg-slate-800"
          data-testid="user-menu"
        >
          {isLoggedIn && (
            <DropdownMenu.Item className={itemClass} onSelect={() => void useAppStore.getState().logout()}>
              {t('menu.logout')}
            </DropdownMenu.Item>
          )}
          <DropdownMenu.Separator className="my-1 h-px bg-slate-200 dark:bg-slate-700" />
          <DropdownMenu.Item className={itemClass} onSelect={openCustomerServiceFromFrame}>
            {t('menu.customer_service')}
          </DropdownMenu.Item>
          <DropdownMenu.Item
            className={itemClass}
            onSelect={() => {
              eventReporter.report('OPEN_GUIDE');
              analytics.track('feature_open', { feature: 'guide' });
              openExternal(buildConfig.website.guideUrl);
            }}
          >
            {t('menu.tutorial')}
          </DropdownMenu.Item>
          <DropdownMenu.Item
            className={itemClass}
            onSelect={() => {
              eventReporter.report('OPEN_WEBSITE');
              analytics.track('feature_open', { feature: 'website' });
              openExternal(buildConfig.website.officialUrl);
            }}
          >
            {t('menu.official_website')}
          </DropdownMenu.Item>
          <DropdownMenu.Item
            className={itemClass}
            data-testid="theme-mode"
            onSelect={(e) => {
              e.preventDefault();
              setThemeOpen((v) => !v);
            }}
          >
            <span>{t('menu.theme_mode', '主题模式')}</span>
            <span className="flex items-center gap-1 text-xs text-slate-400">
              {t(currentThemeKey)}
              <ChevronRight size={14} className={themeOpen ? 'rotate-90 transition-transform' : 'transition-transform'} />
            </span>
          </DropdownMenu.Item>
          {themeOpen &&
            THEMES.map(({ choice, key }) => (
              <DropdownMenu.Item
                key={choice}
                className={`${itemClass} pl-6`}
                data-testid={`theme-${choice}`}
                onSelect={() => {
                  setTheme(choice);
                  setThemeState(choice);
                }}
              >
                {t(key)}
                {theme === choice && (
                  <span className="text-sky-600 dark:text-sky-400" data-testid="theme-current">
                    ✓
                  </span>
                )}
              </DropdownMenu.Item>
            ))}
          <DropdownMenu.Separator className="my-1 h-px bg-slate-200 dark:bg-slate-700" />
          <DropdownMenu.Item className={itemClass} onSelect={openAbout}>
            {t('menu.about')}
          </DropdownMenu.Item>
          <DropdownMenu.Item className={itemClass} onSelect={() => navigate('/settings')}>
            {t('menu.settings')}
          </DropdownMenu.Item>
          <DropdownMenu.Item
            className={itemClass}
            onSelect={() => {
              eventReporter.report('REDEPLOY');
              analytics.track('deploy_start', { is_redeploy: true });
              useDeployingStore.getState().setDeploying(true);
              navigate('/deploy');
            }}
          >
            {t('menu.redeploy')}
          </DropdownMenu.Item>
          <DropdownMenu.Separator className="my-1 h-px bg-slate-200 dark:bg-slate-700" />
          <DropdownMenu.Item
            className={itemClass}
            data-testid="menu-exit"
            onSelect={() => void runExitFlow(getCurrentWindow())}
          >
            {t('menu.exit')}
          </DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
