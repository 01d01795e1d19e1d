// The deploy wizard: the install path form, the six steps with their panels,
// the clean-up panel, the failure dialog and the bottom bar. The run itself
// is DeployWizard's; this screen shows its state and passes the clicks on.
import { ArrowLeft, ArrowRight, Check, FolderOpen, Loader2, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { useStore } from 'zustand';
import { useVisibleInterval } from '../../app/visibleInterval';
import { CUSTOMER_SERVICE, useAppStore } from '../../stores/appStore';
import { writeClipboard } from '../../services/clipboard';
import { deployLogText } from '../../services/deployLog';
import { useT, type Translate } from '../../texts/i18n';
import ConfigStep from './ConfigStep';
import { ConfigForm } from './configForm';
import { DeployTourTrigger } from './deployTour';
import { formatSize, REQUIRED_FREE_BYTES, STEPS, type StepStatus } from './wizardModel';
import { DeployWizard, supportContact, type WizardState } from './wizardRun';

interface Visit {
  wizard: DeployWizard;
  form: ConfigForm;
  tour: DeployTourTrigger;
}

function createVisit(navigate: (path: string) => void): Visit {
  const tour = new DeployTourTrigger();
  const holder: { form?: ConfigForm } = {};
  const wizard = new DeployWizard({
    navigate,
    onConfigStep: () => {
      holder.form?.enter();
      tour.schedule(() => holder.form?.state.userPicked === true);
    },
  });
  const form = new ConfigForm({
    tidewickBin: () => wizard.state.tidewickPath,
    setSubStep: (key) => wizard.setConfigSubStep(key),
    done: () => wizard.configDone(),
    deployLog: (text) => useAppStore.getState().addDeployLog(text),
  });
  holder.form = form;
  return { wizard, form, tour };
}

// One visit per time the screen is shown: made when it appears, ended when
// it goes (React may hide and show a shown tree again; each showing is a
// visit of its own).
function useVisit(): Visit | null {
  const navigate = useNavigate();
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  const [visit, setVisit] = useState<Visit | null>(null);
  useEffect(() => {
    const v = createVisit((path) => navigateRef.current(path));
    setVisit(v);
    void v.wizard.open();
    // A login finished while the form is shown starts the built-in configuration.
    const offLogin = useAppStore.subscribe((s, prev) => {
      if (s.isLoggedIn !== prev.isLoggedIn || s.memberId !== prev.memberId) v.form.maybeAutoConfigure();
    });
    return () => {
      offLogin();
      v.tour.cancel();
      v.form.close();
      v.wizard.close();
    };
  }, []);
  return visit;
}

// Every 1,200 ms the next step icon turns; its arrow lights 600 ms later.
// The walk counts only the time the window is shown, so hidden it rests.
const WALK_HALF_STEP_MS = 600;

function useIdleWalk(active: boolean) {
  const [walk, setWalk] = useState({ icon: -1, arrow: -1 });
  const halfSteps = useRef(0);
  useEffect(() => {
    halfSteps.current = 0;
    if (!active) setWalk({ icon: -1, arrow: -1 });
  }, [active]);
  useVisibleInterval(
    () => {
      const n = ++halfSteps.current;
      if (n < 2) return;
      const current = (Math.floor(n / 2) - 1) % STEPS.length;
      setWalk({ icon: current, arrow: n % 2 === 1 ? current : -1 });
    },
    WALK_HALF_STEP_MS,
    active,
  );
  return walk;
}

function StepIcon({ status, index, lit }: { status: StepStatus; index: number; lit: boolean }) {
  const tone =
    status === 'success'
      ? 'bg-emerald-500 text-white'
      : status === 'running'
        ? 'bg-blue-500 text-white'
        : status === 'failed'
          ? 'bg-red-500 text-white'
          : lit
            ? 'bg-blue-100 text-blue-600 dark:bg-blue-900 dark:text-blue-200'
            : 'bg-slate-200 text-slate-500 dark:bg-slate-700 dark:text-slate-300';
  return (
    <div className={`flex h-9 w-9 items-center justify-center rounded-full text-sm font-semibold ${tone} ${lit ? 'scale-110' : ''}`}>
      {status === 'running' ? <Loader2 className="h-4 w-4 animate-spin" /> : status === 'success' ? <Check className="h-4 w-4" /> : status === 'failed' ? <X className="h-4 w-4" /> : index + 1}
    </div>
  );
}

function StepHeader({ s, t }: { s: WizardState; t: Translate }) {
  const walk = useIdleWalk(s.state === 'idle');
  return (
    <div className="flex items-start justify-between px-2" data-testid="deploy-steps">
      {STEPS.map((step, i) => (
        <div
          key={step.id}
          className="flex flex-1 items-start"
          data-testid={`step-${step.id}`}
          data-status={s.stepStatus[step.id]}
          data-lit={walk.icon === i ? (walk.arrow === i ? 'icon arrow' : 'icon') : undefined}
        >
          {i > 0 && (
            <ArrowRight className={`mx-1 mt-2.5 h-4 w-4 shrink-0 ${walk.arrow === i ? 'text-blue-500' : 'text-slate-300 dark:text-slate-600'}`} />
          )}
          <div className="flex flex-1 flex-col items-center gap-1">
            <StepIcon status={s.stepStatus[step.id]} index={i} lit={walk.icon === i} />
            <span className="text-xs text-slate-600 dark:text-slate-300">{t(step.nameKey)}</span>
          </div>
        </div>
      ))}
    </div>
  );
}

function OverallBar({ percent }: { percent: number }) {
  const shown = Math.round(percent);
  return (
    <div className="flex items-center gap-3" data-testid="overall-progress" data-percent={percent}>
      <div className="h-2 flex-1 overflow-hidden rounded-full bg-slate-200 dark:bg-slate-700">
        <div className="h-full rounded-full bg-blue-500 transition-all" style={{ width: `${Math.min(percent, 100)}%` }} />
      </div>
      <span className="w-10 text-right text-xs tabular-nums">{shown}%</span>
    </div>
  );
}

function Bar({ label, percent, testId }: { label: string; percent: number; testId: string }) {
  return (
    <div className="space-y-1" data-testid={testId} data-percent={percent}>
      <div className="flex justify-between text-xs text-slate-500">
        <span>{label}</span>
        <span>{Math.round(Math.min(percent, 100))}%</span>
      </div>
      <div className="h-1.5 overflow-hidden rounded-full bg-slate-200 dark:bg-slate-700">
        <div className="h-full bg-emerald-500 transition-all" style={{ width: `${Math.min(percent, 100)}%` }} />
      </div>
    </div>
  );
}

function InstallPathForm({ wizard, s, t }: { wizard: DeployWizard; s: WizardState; t: Translate }) {
  return (
    <div className="space-y-2" data-testid="install-form">
      <div className="flex gap-2">
        <input
          className="flex-1 rounded-lg border border-slate-300 bg-white px-3 py-2 text-sm dark:border-slate-600 dark:bg-slate-800"
          value={s.installPath}
          onChange={(e) => wizard.setInstallPath(e.target.value)}
          onBlur={() => wizard.blurInstallPath()}
          data-testid="install-path"
          spellCheck={false}
        />
        <button
          type="button"
          className="rounded-lg border border-slate-300 px-3 text-slate-600 hover:bg-slate-100 dark:border-slate-600 dark:text-slate-200 dark:hover:bg-slate-800"
          title={t('deploy.form_select_dir')}
          onClick={() => void wizard.pickFolder()}
          data-testid="pick-folder"
        >
          <FolderOpen className="h-4 w-4" />
        </button>
      </div>
      <p className="text-xs text-slate-500" data-testid="disk-line">
        {t('deploy.form_disk_available', { used: formatSize(s.disk.free), total: formatSize(s.disk.total) })}
      </p>
      {s.diskError && (
        <p className="text-xs text-red-600" data-testid="disk-error">
          {s.diskError}
        </p>
      )}
      <p className="text-xs text-slate-500">{t('deploy.form_disk_hint', { size: formatSize(REQUIRED_FREE_BYTES) })}</p>
    </div>
  );
}

const ROW_TONE: Record<string, string> = {
  pending: 'text-slate-400',
  running: 'text-blue-500',
  pass: 'text-emerald-600',
  warn: 'text-amber-600',
  fail: 'text-red-600',
};

function EnvPanel({ s, t }: { s: WizardState; t: Translate }) {
  return (
    <>
    {s.subStepKey && <p className="mb-2 text-sm" data-testid="env-substep">{t(s.subStepKey)}</p>}
    <ul className="space-y-1.5" data-testid="env-rows">
      {s.envRows.map((row) => (
        <li key={row.id} className="flex items-center justify-between text-sm" data-testid={`env-${row.id}`} data-status={row.status}>
          <span>{row.label}</span>
          <span className={`flex items-center gap-1 ${ROW_TONE[row.status]}`}>
            {row.status === 'running' && <Loader2 className="h-3 w-3 animate-spin" />}
            {row.detail ?? ''}
          </span>
        </li>
      ))}
    </ul>
    </>
  );
}

function DownloadPanel({ s, t }: { s: WizardState; t: Translate }) {
  const cdn = s.nodeFromCdn && (s.networkTest?.cdnReachable ?? false) && (s.networkTest?.cdnSpeedKbps ?? 0) > 0;
  return (
    <div className="space-y-2" data-testid="download-panel">
      <p className="text-sm">{t(s.subStepKey)}</p>
      {cdn && <p className="text-xs text-emerald-600">{t('deploy.download_cdn_enabled')}</p>}
      {s.speedText && (
        <>
          <p className="text-xs text-slate-500" data-testid="download-speed">
            {t('deploy.download_realtime_speed', { speed: s.speedText })}
          </p>
          <Bar label={t('deploy.download_progress')} percent={s.downloadProgress} testId="download-progress" />
        </>
      )}
    </div>
  );
}

const SNAPSHOT_STAGES: Record<string, string> = {
  downloading: '正在下载依赖…',
  verifying: '正在校验依赖…',
  cleaning: '正在清理旧依赖…',
  extracting: '正在解压依赖…',
};
const NPM_STAGES = ['resolving', 'installing', 'finalizing'];

function InstallPanel({ s, t }: { s: WizardState; t: Translate }) {
  const snap = s.snapshotProgress;
  const npm = s.npmProgress;
  let body: React.ReactNode = null;
  if (snap && SNAPSHOT_STAGES[snap.stage]) {
    body = (
      <div className="space-y-1" data-testid="snapshot-progress">
        <p className="text-sm font-medium">正在安装 Tidewick…</p>
        <p className="text-xs">{SNAPSHOT_STAGES[snap.stage]}</p>
        {snap.totalBytes > 0 && (
          <Bar label={`${formatSize(snap.extractedBytes)} / ${formatSize(snap.totalBytes)}`} percent={Math.min(snap.percent, 100)} testId="snapshot-bar" />
        )}
        {snap.message && <p className="text-xs text-slate-500">{snap.message}</p>}
      </div>
    );
  } else if (npm && NPM_STAGES.includes(npm.stage)) {
    const line =
      npm.stage === 'resolving'
        ? '正在解析依赖…'
        : npm.stage === 'installing'
          ? `已安装 ${npm.installedCount} 个${npm.currentPackage ? ` · ${npm.currentPackage}` : ''}`
          : '正在完成安装…';
    body = (
      <p className="text-xs" data-testid="npm-progress">
        {line}
      </p>
    );
  } else if (s.extractPercent > 0) {
    body = <Bar label={t('deploy.extraction_progress')} percent={s.extractPercent} testId="extract-progress" />;
  }
  return (
    <div className="space-y-2" data-testid="install-panel">
      <p className="text-sm">{t(s.subStepKey)}</p>
      {body}
    </div>
  );
}

function HealthPanel({ wizard, s, t }: { wizard: DeployWizard; s: WizardState; t: Translate }) {
  return (
    <div className="flex flex-col items-center gap-3 py-6" data-testid="health-panel">
      <Loader2 className="h-8 w-8 animate-spin text-blue-500" />
      <p className="font-medium">{t('deploy.health_title')}</p>
      <p className="text-sm text-slate-500">{t(s.subStepKey || 'deploy.health_verifying')}</p>
      <button type="button" className="text-xs text-slate-400 underline" onClick={() => wizard.skipHealth()} data-testid="health-skip">
        {t('deploy.health_skip')}
      </button>
    </div>
  );
}

function SuccessPanel({ s, t }: { s: WizardState; t: Translate }) {
  const navigate = useNavigate();
  const config = useAppStore((a) => a.tidewickConfig);
  return (
    <div className="flex flex-col items-center gap-3 py-6" data-testid="success-panel">
      <p className="text-lg font-semibold">{t('deploy.success_title')}</p>
      <p className="text-sm">
        {t('deploy.success_gateway_addr')} <span className="font-mono">{`http://127.0.0.1:${config.gatewayPort}/`}</span>
      </p>
      <p className="text-sm">
        {t('deploy.success_workspace')} <span className="font-mono">{config.workspacePath}</span>
      </p>
      {s.healthResult?.running && <p className="text-sm text-emerald-600">{t('deploy.success_gateway_running')}</p>}
      <button
        type="button"
        className="rounded-lg bg-blue-600 px-5 py-2 text-sm font-medium text-white hover:bg-blue-700"
        onClick={() => navigate('/dashboard')}
        data-testid="open-console"
      >
        {t('deploy.success_open_console')}
      </button>
    </div>
  );
}

function CleanupPanel({ s, t }: { s: WizardState; t: Translate }) {
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    end.current?.scrollIntoView({ block: 'end' });
  }, [s.logEntries.length]);
  return (
    <div className="absolute inset-0 z-30 flex items-center justify-center bg-black/30" data-testid="cleanup-panel">
      <div className="w-[560px] space-y-2 rounded-xl bg-white p-4 shadow-xl dark:bg-slate-800">
        <p className="font-semibold">{t('deploy.cleanup_title')}</p>
        <p className="text-sm" data-testid="cleanup-status">
          {t(s.cleanup.statusKey, s.cleanup.params ?? {})}
        </p>
        <div className="h-48 overflow-auto rounded bg-slate-900 p-2 font-mono text-xs text-slate-100">
          {s.logEntries.map((entry, i) => (
            <div key={i}>{deployLogText(entry, (k, p) => t(k, p ?? {}))}</div>
          ))}
          <div ref={end} />
        </div>
      </div>
    </div>
  );
}

function FailureDialog({ wizard, t }: { wizard: DeployWizard; t: Translate }) {
  const contact = supportContact();
  const hours = CUSTOMER_SERVICE.workHours || CUSTOMER_SERVICE.note;
  return (
    <div className="absolute inset-0 z-40 flex items-center justify-center bg-black/40" data-testid="failure-dialog">
      <div className="relative w-[440px] space-y-3 rounded-xl bg-white p-5 shadow-xl dark:bg-slate-800">
        <button
          type="button"
          className="absolute right-3 top-3 text-slate-400 hover:text-slate-600"
          title={t('deploy.dialog_close')}
          onClick={() => wizard.backToIdle(false)}
          data-testid="failure-close"
        >
          ✕
        </button>
        <p className="text-lg font-semibold text-red-600">{t('deploy.failure_title')}</p>
        <p className="text-sm">{t('deploy.failure_message')}</p>
        <p className="text-sm">{t('deploy.failure_contact_support')}</p>
        <div className="flex items-center gap-2 text-sm">
          <span className="font-mono" data-testid="support-contact">
            {contact}
          </span>
          <button
            type="button"
            className="rounded border px-2 py-0.5 text-xs"
            onClick={() => void writeClipboard(contact)}
          >
            {t('deploy.action_copy')}
          </button>
        </div>
        {hours && (
          <div className="space-y-0.5 text-xs text-slate-500">
            <p>{t('deploy.support_weekday_hours')}</p>
            <p>{t('deploy.support_weekend_hours')}</p>
            {CUSTOMER_SERVICE.note && <p>{CUSTOMER_SERVICE.note}</p>}
          </div>
        )}
        <button
          type="button"
          className="w-full rounded-lg bg-blue-600 py-2 text-sm font-medium text-white hover:bg-blue-700"
          onClick={() => wizard.backToIdle(true)}
          data-testid="failure-retry"
        >
          {t('deploy.action_retry')}
        </button>
      </div>
    </div>
  );
}

function BottomBar({ wizard, s, t }: { wizard: DeployWizard; s: WizardState; t: Translate }) {
  const primary = 'rounded-lg bg-blue-600 px-6 py-2 text-sm font-medium text-white hover:bg-blue-700 disabled:opacity-50';
  const secondary = 'rounded-lg border border-slate-300 px-5 py-2 text-sm disabled:opacity-50 dark:border-slate-600';
  if (s.state === 'idle')
    return (
      <button type="button" className={primary} disabled={s.otherRunBusy} onClick={() => wizard.start()} data-testid="deploy-start">
        {t('deploy.action_start')}
      </button>
    );
  if (s.state === 'running' && s.currentStep <= 3)
    return (
      <div className="flex gap-3">
        <button type="button" className={secondary} disabled={s.currentStep > 2} onClick={() => wizard.cancel()} data-testid="deploy-cancel">
          {t('deploy.action_cancel')}
        </button>
        {s.awaitingDownload && (
          <button type="button" className={primary} onClick={() => wizard.continueRun()} data-testid="deploy-next">
            {t('deploy.action_next_download')}
          </button>
        )}
      </div>
    );
  return null;
}

export default function DeployPage() {
  const visit = useVisit();
  return visit ? <Wizard wizard={visit.wizard} form={visit.form} /> : <div className="h-full" data-testid="deploy-page" data-state="opening" />;
}

function Wizard({ wizard, form }: { wizard: DeployWizard; form: ConfigForm }) {
  const { t } = useT();
  const navigate = useNavigate();
  const s = useStore(wizard.store);
  const running = s.state === 'running' || s.state === 'failed' || s.state === 'success';
  const step = s.currentStep;
  return (
    <div className="relative flex h-full flex-col gap-4 px-8 py-5" data-testid="deploy-page" data-state={s.state} data-step={step}>
      <button type="button" className="flex w-fit items-center gap-1 text-sm text-slate-500 hover:text-slate-700" onClick={() => navigate('/')} data-testid="back-home">
        <ArrowLeft className="h-4 w-4" />
        {t('deploy.nav_back_home')}
      </button>
      <StepHeader s={s} t={t} />
      {s.started && <OverallBar percent={s.overallPercent} />}
      <section className="min-h-0 flex-1 overflow-auto rounded-xl border border-slate-200 bg-white p-4 dark:border-slate-700 dark:bg-slate-800/60">
        {s.state === 'idle' && <InstallPathForm wizard={wizard} s={s} t={t} />}
        {running && step === 1 && <EnvPanel s={s} t={t} />}
        {running && step === 2 && <DownloadPanel s={s} t={t} />}
        {running && step === 3 && <InstallPanel s={s} t={t} />}
        {running && step === 4 && <ConfigStep form={form} t={t} />}
        {running && step === 5 && <HealthPanel wizard={wizard} s={s} t={t} />}
        {running && step === 6 && (s.state === 'success' ? <SuccessPanel s={s} t={t} /> : <p className="text-sm">{t(s.subStepKey)}</p>)}
      </section>
      <div className="flex justify-center">
        <BottomBar wizard={wizard} s={s} t={t} />
      </div>
      {s.cleanup.shown && <CleanupPanel s={s} t={t} />}
      {s.state === 'failed' && <FailureDialog wizard={wizard} t={t} />}
    </div>
  );
}
