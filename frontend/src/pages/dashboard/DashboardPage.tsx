// The dashboard: the Gateway's status in the header, the six tabs on the
// left, and the tab's body. Its state lives only while the route is shown.
import { Bot, HelpCircle, Home, MessageCircle, Puzzle, Settings } from 'lucide-react';
import { useCallback, useRef, useState, type ReactNode } from 'react';
import { useHeldSteps, type Motion } from '../../app/heldSteps';
import { analytics } from '../../services/analytics';
import { eventReporter } from '../../services/eventReporter';
import { useAppStore } from '../../stores/appStore';
import { TokenStore } from '../../stores/tokenStore';
import { useT } from '../../texts/i18n';
import ChannelsPage from '../channels/ChannelsPage';
import ConfigTab from '../config/ConfigTab';
import SkillsPage from '../skills/SkillsPage';
import { useDashboardTour } from '../tour/useDashboardTour';
import type { ConfiguredModel } from './configuredModel';
import FragmentWarningDialog from './FragmentWarningDialog';
import HelpTab from './HelpTab';
import HomeTab, { statusText } from './HomeTab';
import ModelSection, { MODEL_SECTION_INITIAL, type ModelSectionState } from './model/ModelSection';
import { openChat, type FragmentChoice } from './openChat';
import FragmentMergeDialog from './token/FragmentMergeDialog';
import { useGateway, type DisplayStatus } from './useGateway';

export type TabId = 'home' | 'aimodel' | 'channels' | 'skills' | 'config' | 'help';

const TABS: { id: TabId; key: string; icon: ReactNode }[] = [
  { id: 'home', key: 'dashboard.nav_home', icon: <Home size={16} /> },
  { id: 'aimodel', key: 'dashboard.nav_ai_model', icon: <Bot size={16} /> },
  { id: 'channels', key: 'dashboard.nav_channels', icon: <MessageCircle size={16} /> },
  { id: 'skills', key: 'dashboard.nav_skills', icon: <Puzzle size={16} /> },
  { id: 'config', key: 'dashboard.nav_config', icon: <Settings size={16} /> },
  { id: 'help', key: 'dashboard.nav_help', icon: <HelpCircle size={16} /> },
];

// The pulse changes in two held steps a 3 s cycle (see app/heldSteps.ts): the
// dashboard is left open for hours and every drawn step repaints the window.
const DOT: Record<DisplayStatus, string> = {
  running: 'bg-emerald-500',
  loading: 'bg-amber-400',
  stopped: 'bg-slate-400',
};
const PULSE: Motion = {
  cycleMs: 3000,
  steps: [
    { at: 0, style: { opacity: '1' } },
    { at: 1500, style: { opacity: '0.45' } },
  ],
};

function StatusDot({ status }: { status: DisplayStatus }) {
  const dot = useRef<HTMLSpanElement>(null);
  useHeldSteps(dot, status === 'stopped' ? null : PULSE);
  return <span ref={dot} className={`h-2.5 w-2.5 rounded-full ${DOT[status]}`} data-testid="status-dot" />;
}

export default function DashboardPage() {
  const { t } = useT();
  const gateway = useGateway();
  const [tab, setTab] = useState<TabId>('home');
  const [model, setModel] = useState<ModelSectionState>(MODEL_SECTION_INITIAL);
  const updateModel = useCallback((patch: Partial<ModelSectionState>) => setModel((m) => ({ ...m, ...patch })), []);
  const showFragmentDialog = TokenStore((s) => s.showFragmentDialog);
  const [chatOpening, setChatOpening] = useState(false);
  const [fragmentAsk, setFragmentAsk] = useState<((c: FragmentChoice) => void) | null>(null);
  const chatBusy = useRef(false);
  const loggedIn = useAppStore((s) => s.isLoggedIn);

  const chooseTab = useCallback((id: TabId) => {
    setTab(id);
    analytics.track('page_view', { page: id });
    if (id === 'help') eventReporter.report('OPEN_HELP');
    if (id === 'skills') {
      eventReporter.report('ENTER_SKILL_MARKET');
      analytics.track('skill_market', { action: 'enter' });
    }
  }, []);

  useDashboardTour({ homeShown: tab === 'home', loggedIn, openModelSection: () => chooseTab('aimodel') });

  const onOpenChat = () => {
    if (chatBusy.current) return;
    chatBusy.current = true;
    setChatOpening(true);
    void openChat({
      setStatus: gateway.setStatus,
      configured: model.configured,
      setConfigured: (configured: ConfiguredModel) => updateModel({ configured }),
      openModelTab: () => chooseTab('aimodel'),
      askFragmentChoice: () =>
        new Promise<FragmentChoice>((resolve) =>
          setFragmentAsk(() => (choice: FragmentChoice) => {
            setFragmentAsk(null);
            resolve(choice);
          }),
        ),
    }).finally(() => {
      chatBusy.current = false;
      setChatOpening(false);
    });
  };

  return (
    <div className="flex h-full flex-col" data-testid="dashboard">
      <header className="flex h-12 shrink-0 items-center justify-between border-b border-slate-200 px-5 dark:border-slate-700">
        <h1 className="text-base font-semibold">{t('dashboard.header_title')}</h1>
        <div className="flex items-center gap-2 text-sm" data-testid="dashboard-status" data-status={gateway.status}>
          <StatusDot status={gateway.status} />
          {statusText(t, gateway.status)}
        </div>
      </header>
      <div className="flex min-h-0 flex-1">
        <nav className="flex w-40 shrink-0 flex-col gap-1 border-r border-slate-200 p-3 dark:border-slate-700">
          {TABS.map(({ id, key, icon }) => (
            <button
              key={id}
              className={`flex items-center gap-2 rounded-lg px-3 py-2 text-sm transition ${
                tab === id
                  ? 'bg-sky-600 text-white'
                  : 'text-slate-600 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-800'
              }`}
              aria-current={tab === id ? 'page' : undefined}
              onClick={() => chooseTab(id)}
              data-testid={`tab-${id}`}
            >
              {icon}
              {t(key)}
            </button>
          ))}
        </nav>
        <div className="min-w-0 flex-1 overflow-auto p-5" data-testid="dashboard-body" data-tab={tab}>
          {tab === 'home' && (
            <HomeTab
              status={gateway.status}
              action={gateway.action}
              autoStart={gateway.autoStart}
              resources={gateway.resources}
              uptime={gateway.uptime}
              version={gateway.version}
              chatOpening={chatOpening}
              onOpenChat={onOpenChat}
              onAction={(a) => void gateway.runAction(a)}
              onRetryStart={gateway.retryAutoStart}
              onRefreshResources={() => void gateway.loadResources()}
            />
          )}
          {tab === 'aimodel' && (
            <ModelSection state={model} update={updateModel} restartGateway={gateway.restartAfterModelChange} />
          )}
          {tab === 'channels' && <ChannelsPage />}
          {tab === 'skills' && <SkillsPage />}
          {tab === 'config' && (
            <ConfigTab setStatus={gateway.setStatus} clearUserStopped={gateway.clearUserStopped} />
          )}
          {tab === 'help' && <HelpTab />}
        </div>
      </div>
      {fragmentAsk && <FragmentWarningDialog onChoice={fragmentAsk} />}
      {showFragmentDialog && <FragmentMergeDialog />}
    </div>
  );
}
