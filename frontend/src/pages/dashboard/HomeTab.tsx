// The dashboard's home tab: the automatic-start banner, the chat, terminal and
// doctor cards, the service overview, the quick-start guide and the PC's
// resource use.
import { AlertTriangle, Loader2, MessageSquare, Play, RefreshCw, RotateCw, Square, Stethoscope, Terminal } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { errorText, invoke } from '../../services/bridge';
import { analytics } from '../../services/analytics';
import { eventReporter } from '../../services/eventReporter';
import { useT, type Translate } from '../../texts/i18n';
import PlatformUpdateBadge from '../upgrade/PlatformUpdateBadge';
import { formatBytes, formatUptime, usedPercent } from '../../texts/quantities';
import { buttonClass } from '../../app/buttons';
import { errorToast } from './toasts';
import type { SystemResources } from '../../services/gateway';
import type { AutoStart, DisplayStatus, ServiceAction } from './useGateway';

export interface HomeTabProps {
  status: DisplayStatus;
  action: ServiceAction | null;
  autoStart: AutoStart;
  resources: SystemResources | null;
  uptime: number | null;
  version: string;
  chatOpening: boolean;
  onOpenChat(): void;
  onAction(action: ServiceAction): void;
  onRetryStart(): void;
  onRefreshResources(): void;
}

function AutoStartBanner({ autoStart, onRetry, t }: { autoStart: AutoStart; onRetry(): void; t: Translate }) {
  if (autoStart.trying)
    return (
      <div className="flex items-start gap-2 rounded-lg border border-amber-300 bg-amber-50 p-3 text-sm text-amber-800 dark:border-amber-500/50 dark:bg-amber-500/10 dark:text-amber-200" data-testid="auto-start-banner">
        <Loader2 size={16} className="mt-0.5 shrink-0 animate-spin" />
        <div>
          <p>{t('dashboard.starting_service', { attempt: autoStart.attempt, maxAttempts: autoStart.maxAttempts })}</p>
          {autoStart.lastError && (
            <p className="mt-1 text-xs opacity-80">
              {t('dashboard.last_error')} {autoStart.lastError}
            </p>
          )}
        </div>
      </div>
    );
  if (autoStart.failed)
    return (
      <div className="flex items-start gap-2 rounded-lg border border-red-300 bg-red-50 p-3 text-sm text-red-700 dark:border-red-500/50 dark:bg-red-500/10 dark:text-red-200" data-testid="auto-start-failed">
        <AlertTriangle size={16} className="mt-0.5 shrink-0" />
        <div className="flex-1">
          <p className="font-medium">{t('dashboard.start_failed', { maxAttempts: autoStart.maxAttempts })}</p>
          <p className="mt-1 text-xs opacity-80">
            {t('dashboard.error_info')} {t('dashboard.error_detail')}
          </p>
        </div>
        <button className={buttonClass.danger} onClick={onRetry} data-testid="retry-start">
          {t('dashboard.retry_start')}
        </button>
      </div>
    );
  return null;
}

function Card({
  icon,
  title,
  desc,
  busy,
  onClick,
  testId,
}: {
  icon: ReactNode;
  title: string;
  desc: string;
  busy?: boolean;
  onClick(): void;
  testId: string;
}) {
  return (
    <button
      className="flex flex-1 flex-col items-start gap-2 rounded-xl border border-slate-200 bg-white p-4 text-left shadow-sm transition hover:border-sky-400 hover:shadow disabled:cursor-wait disabled:opacity-70 dark:border-slate-700 dark:bg-slate-800"
      onClick={onClick}
      disabled={busy}
      data-testid={testId}
    >
      <span className="flex h-9 w-9 items-center justify-center rounded-lg bg-sky-100 text-sky-600 dark:bg-sky-500/15 dark:text-sky-300">
        {busy ? <Loader2 size={18} className="animate-spin" /> : icon}
      </span>
      <span className="text-sm font-semibold">{title}</span>
      <span className="text-xs text-slate-500 dark:text-slate-400">{desc}</span>
    </button>
  );
}

function Bar({ percent }: { percent: number }) {
  const width = Math.min(Math.max(percent, 0), 100);
  return (
    <div className="h-1.5 w-full overflow-hidden rounded-full bg-slate-200 dark:bg-slate-700">
      <div className="h-full rounded-full bg-sky-500" style={{ width: `${width}%` }} />
    </div>
  );
}

function ResourceRow({ label, text, percent, testId }: { label: string; text: string; percent: number; testId: string }) {
  return (
    <div className="flex flex-col gap-1" data-testid={testId}>
      <div className="flex justify-between text-xs">
        <span className="text-slate-500 dark:text-slate-400">{label}</span>
        <span className="font-medium" data-testid={`${testId}-text`}>
          {text}
        </span>
      </div>
      <Bar percent={percent} />
    </div>
  );
}

function ResourceCard({ resources, onRefresh, t }: { resources: SystemResources | null; onRefresh(): void; t: Translate }) {
  const cpu = resources?.cpu_usage ?? null;
  const amount = (used?: number, total?: number) =>
    resources ? `${formatBytes(used ?? 0)} / ${formatBytes(total ?? 0)}` : '--';
  return (
    <section className="rounded-xl border border-slate-200 bg-white p-4 dark:border-slate-700 dark:bg-slate-800">
      <div className="mb-3 flex items-center justify-between">
        <h3 className="text-sm font-semibold">{t('dashboard.system_resources')}</h3>
        <button aria-label="refresh-resources" className="rounded p-1 text-slate-400 hover:text-sky-600" onClick={onRefresh}>
          <RefreshCw size={14} />
        </button>
      </div>
      <div className="flex flex-col gap-3">
        <ResourceRow
          label={t('dashboard.cpu_usage')}
          text={resources && cpu !== null ? `${cpu.toFixed(1)}%` : '--'}
          percent={cpu ?? 0}
          testId="resource-cpu"
        />
        <ResourceRow
          label={t('dashboard.memory_usage')}
          text={amount(resources?.memory_used_bytes, resources?.memory_total_bytes)}
          percent={usedPercent(resources?.memory_used_bytes ?? 0, resources?.memory_total_bytes ?? 0)}
          testId="resource-memory"
        />
        <ResourceRow
          label={t('dashboard.disk_usage')}
          text={amount(resources?.disk_used_bytes, resources?.disk_total_bytes)}
          percent={usedPercent(resources?.disk_used_bytes ?? 0, resources?.disk_total_bytes ?? 0)}
          testId="resource-disk"
        />
      </div>
    </section>
  );
}

function ServiceButtons({ status, action, autoStart, onAction, t }: Pick<HomeTabProps, 'status' | 'action' | 'autoStart' | 'onAction'> & { t: Translate }) {
  if (status !== 'running')
    return (
      <button
        className={buttonClass.primary}
        disabled={action !== null || status === 'loading' || autoStart.trying}
        onClick={() => onAction('start')}
        data-testid="gateway-start"
      >
        {action === 'start' ? <Loader2 size={14} className="animate-spin" /> : <Play size={14} />}
        {t('dashboard.start_service')}
      </button>
    );
  return (
    <div className="flex gap-2">
      <button className={buttonClass.secondary} disabled={action !== null} onClick={() => onAction('restart')} data-testid="gateway-restart">
        {action === 'restart' ? <Loader2 size={14} className="animate-spin" /> : <RotateCw size={14} />}
        {action === 'restart' ? t('dashboard.restarting') : t('dashboard.restart_service')}
      </button>
      <button className={buttonClass.danger} disabled={action !== null} onClick={() => onAction('stop')} data-testid="gateway-stop">
        {action === 'stop' ? <Loader2 size={14} className="animate-spin" /> : <Square size={14} />}
        {t('dashboard.stop_service')}
      </button>
    </div>
  );
}

export function statusText(t: Translate, status: DisplayStatus): string {
  if (status === 'running') return t('dashboard.status_running');
  if (status === 'loading') return t('dashboard.status_checking');
  return t('dashboard.status_stopped');
}

export default function HomeTab(props: HomeTabProps) {
  const { t } = useT();
  const [doctorOpening, setDoctorOpening] = useState(false);

  const openTerminal = () => {
    eventReporter.report('OPEN_TERMINAL');
    invoke('open_terminal').catch((e) => errorToast(errorText(e)));
  };

  const runDoctor = () => {
    if (doctorOpening) return;
    eventReporter.report('RUN_DOCTOR');
    analytics.track('feature_open', { feature: 'doctor' });
    setDoctorOpening(true);
    invoke('open_terminal_with_command', { command: 'tidewick doctor' })
      .catch((e) => errorToast(errorText(e)))
      .finally(() => setDoctorOpening(false));
  };

  return (
    <div className="flex flex-col gap-4" data-testid="home-tab">
      <div>
        <h2 className="text-lg font-semibold">{t('dashboard.control_panel')}</h2>
        <p className="text-xs text-slate-500 dark:text-slate-400">{t('dashboard.control_panel_desc')}</p>
      </div>
      <AutoStartBanner autoStart={props.autoStart} onRetry={props.onRetryStart} t={t} />
      <div className="flex gap-3">
        <Card
          icon={<MessageSquare size={18} />}
          title={t('dashboard.open_chat')}
          desc={t('dashboard.chat_with_ai')}
          busy={props.chatOpening}
          onClick={props.onOpenChat}
          testId="card-chat"
        />
        <Card icon={<Terminal size={18} />} title={t('dashboard.cli_tools')} desc={t('dashboard.cli_tools_desc')} onClick={openTerminal} testId="card-terminal" />
        <Card
          icon={<Stethoscope size={18} />}
          title={t('dashboard.health_check')}
          desc={t('dashboard.health_check_desc')}
          busy={doctorOpening}
          onClick={runDoctor}
          testId="card-doctor"
        />
      </div>
      <section className="rounded-xl border border-slate-200 bg-white p-4 dark:border-slate-700 dark:bg-slate-800">
        <div className="mb-3 flex items-center justify-between">
          <div>
            <h3 className="text-sm font-semibold">{t('dashboard.service_overview')}</h3>
            <p className="text-xs text-slate-500 dark:text-slate-400" data-testid="service-status">
              {t('dashboard.current_status')}: {statusText(t, props.status)}
            </p>
          </div>
          <ServiceButtons status={props.status} action={props.action} autoStart={props.autoStart} onAction={props.onAction} t={t} />
        </div>
        <div className="grid grid-cols-2 gap-3 text-sm">
          <div className="rounded-lg bg-slate-50 p-3 dark:bg-slate-900/40">
            <p className="text-xs text-slate-500 dark:text-slate-400">{t('dashboard.uptime')}</p>
            <p className="font-medium" data-testid="uptime">
              {formatUptime(t, props.uptime)}
            </p>
          </div>
          <div className="rounded-lg bg-slate-50 p-3 dark:bg-slate-900/40">
            <p className="text-xs text-slate-500 dark:text-slate-400">{t('dashboard.version_info')}</p>
            <div className="flex flex-wrap items-center gap-2">
              <p className="font-medium" data-testid="version">
                {props.version}
              </p>
              <PlatformUpdateBadge />
            </div>
          </div>
        </div>
      </section>
      <section className="rounded-xl border border-slate-200 bg-white p-4 dark:border-slate-700 dark:bg-slate-800">
        <h3 className="text-sm font-semibold">{t('dashboard.quick_start')}</h3>
        <p className="mb-3 text-xs text-slate-500 dark:text-slate-400">{t('dashboard.quick_start_desc')}</p>
        <ol className="flex gap-3 text-sm">
          {['dashboard.step1', 'dashboard.step2', 'dashboard.step3'].map((key, i) => (
            <li key={key} className="flex flex-1 items-center gap-2 rounded-lg bg-slate-50 p-2 dark:bg-slate-900/40">
              <span className="flex h-6 w-6 items-center justify-center rounded-full bg-sky-600 text-xs text-white">{i + 1}</span>
              {t(key)}
            </li>
          ))}
        </ol>
      </section>
      <ResourceCard resources={props.resources} onRefresh={props.onRefreshResources} t={t} />
    </div>
  );
}
