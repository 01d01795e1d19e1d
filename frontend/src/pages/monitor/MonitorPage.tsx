// The resource monitor: the Gateway's state and uptime, and the PC's CPU,
// memory and disk use, refreshed while the page is shown.
import { Activity, Clock, Cpu, HardDrive, MemoryStick } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { checkGatewayStatus, readSystemResources, type SystemResources } from '../../services/gateway';
import { formatBytes, formatUptime, usedPercent } from '../../texts/quantities';
import { useT } from '../../texts/i18n';
import PageHeading from '../config/PageHeading';

const RESOURCES_EVERY_MS = 3000;
const STATUS_EVERY_MS = 10000;

function useMonitoring() {
  const [resources, setResources] = useState<SystemResources | null>(null);
  const [running, setRunning] = useState(false);
  const [uptime, setUptime] = useState<number | null>(null);

  useEffect(() => {
    let shown = true;
    const loadResources = () =>
      readSystemResources().then(
        (r) => shown && r && setResources(r),
        () => {},
      );
    const loadStatus = () =>
      checkGatewayStatus().then(
        (s) => {
          if (!shown) return;
          setRunning(s?.running === true);
          setUptime(typeof s?.uptime_seconds === 'number' ? s.uptime_seconds : null);
        },
        () => {
          if (!shown) return;
          setRunning(false);
          setUptime(null);
        },
      );
    void loadResources();
    void loadStatus();
    const timers = [setInterval(loadResources, RESOURCES_EVERY_MS), setInterval(loadStatus, STATUS_EVERY_MS)];
    return () => {
      shown = false;
      timers.forEach(clearInterval);
    };
  }, []);
  return { resources, running, uptime };
}

function Tile({ icon, label, value, testId }: { icon: ReactNode; label: string; value: string; testId: string }) {
  return (
    <div className="flex items-center gap-3 rounded-xl border border-slate-200 bg-white p-4 dark:border-slate-700 dark:bg-slate-800/60" data-testid={testId}>
      <span className="text-sky-600">{icon}</span>
      <span className="flex flex-col">
        <span className="text-xs text-slate-500 dark:text-slate-400">{label}</span>
        <span className="font-semibold" data-testid={`${testId}-value`}>
          {value}
        </span>
      </span>
    </div>
  );
}

function Metric(props: { icon: ReactNode; label: string; percent: number; detail: string; testId: string }) {
  const width = Math.max(0, Math.min(100, props.percent));
  return (
    <div className="flex flex-col gap-2 rounded-xl border border-slate-200 bg-white p-4 dark:border-slate-700 dark:bg-slate-800/60" data-testid={props.testId}>
      <span className="flex items-center gap-2 text-sm text-slate-500 dark:text-slate-400">
        {props.icon}
        {props.label}
      </span>
      <span className="text-2xl font-semibold" data-testid={`${props.testId}-value`}>
        {props.percent.toFixed(1)}%
      </span>
      <span className="text-xs text-slate-500 dark:text-slate-400" data-testid={`${props.testId}-detail`}>
        {props.detail}
      </span>
      <span className="h-1.5 overflow-hidden rounded-full bg-slate-100 dark:bg-slate-700">
        <span className="block h-full rounded-full bg-sky-500 transition-[width]" style={{ width: `${width}%` }} />
      </span>
    </div>
  );
}

export default function MonitorPage() {
  const { t } = useT();
  const { resources: r, running, uptime } = useMonitoring();
  const memory = r ? usedPercent(r.memory_used_bytes, r.memory_total_bytes) : 0;
  const disk = r ? usedPercent(r.disk_used_bytes, r.disk_total_bytes) : 0;
  // The back end sends no CPU figure when it could not sample one.
  const cpu = r?.cpu_usage ?? 0;
  const amount = (used: number, total: number) =>
    r ? `${formatBytes(used)} / ${formatBytes(total)}` : t('monitor.realtime_monitor');

  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-5 p-6" data-testid="monitor-page">
      <PageHeading title={t('monitor.title')} subtitle={t('monitor.subtitle')} />
      <div className="grid grid-cols-2 gap-4">
        <Tile
          icon={<Activity size={20} />}
          label={t('monitor.running_status')}
          value={running ? t('monitor.running') : t('monitor.not_running')}
          testId="monitor-running"
        />
        <Tile icon={<Clock size={20} />} label={t('monitor.uptime')} value={formatUptime(t, uptime)} testId="monitor-uptime" />
      </div>
      <div className="grid grid-cols-3 gap-4">
        <Metric icon={<Cpu size={16} />} label={t('monitor.cpu_usage')} percent={cpu} detail={t('monitor.realtime_monitor')} testId="monitor-cpu" />
        <Metric
          icon={<MemoryStick size={16} />}
          label={t('monitor.memory_usage')}
          percent={memory}
          detail={amount(r?.memory_used_bytes ?? 0, r?.memory_total_bytes ?? 0)}
          testId="monitor-memory"
        />
        <Metric
          icon={<HardDrive size={16} />}
          label={t('monitor.disk_usage')}
          percent={disk}
          detail={amount(r?.disk_used_bytes ?? 0, r?.disk_total_bytes ?? 0)}
          testId="monitor-disk"
        />
      </div>
      <div className="grid grid-cols-4 gap-3 text-sm">
        <Tile
          icon={<Activity size={16} />}
          label={t('monitor.gateway_status')}
          value={running ? t('monitor.status_running') : t('monitor.status_stopped')}
          testId="monitor-gateway"
        />
        <Tile icon={<Cpu size={16} />} label={t('monitor.cpu_usage')} value={`${cpu.toFixed(1)}%`} testId="monitor-cpu-small" />
        <Tile
          icon={<MemoryStick size={16} />}
          label={t('monitor.memory_usage')}
          value={r ? formatBytes(r.memory_used_bytes) : '--'}
          testId="monitor-memory-small"
        />
        <Tile
          icon={<HardDrive size={16} />}
          label={t('monitor.disk_usage')}
          value={r ? formatBytes(r.disk_used_bytes) : '--'}
          testId="monitor-disk-small"
        />
      </div>
    </div>
  );
}
