// The dashboard's view of the Gateway while the route is shown: the display
// status with its periodic check, the automatic start on entry, the watch for
// the end of a deployment, the resource and version readings, and the
// start/stop/restart buttons. Everything stops when the route is left.
import { useEffect, useRef, useState } from 'react';
import { VisibleInterval } from '../../app/visibleInterval';
import { runWhileVisible } from '../../app/visibility';
import { analytics } from '../../services/analytics';
import { errorText, invoke } from '../../services/bridge';
import { eventReporter } from '../../services/eventReporter';
import { checkGatewayStatus, readSystemResources, type SystemResources } from '../../services/gateway';
import { useAppStore } from '../../stores/appStore';
import { useDeployingStore } from '../../stores/deployingStore';
import { usePlatformUpgradeStore } from '../../stores/upgradeStores';
import { t } from '../../texts/i18n';
import { fillConfigForm } from '../config/gatewayForm';

export type DisplayStatus = 'loading' | 'running' | 'stopped';
export type ServiceAction = 'start' | 'stop' | 'restart';

export interface AutoStart {
  trying: boolean;
  attempt: number;
  maxAttempts: number;
  lastError: string | null;
  failed: boolean;
}

export const RESOURCES_EVERY_MS = 5_000;
export const STATUS_EVERY_MS = 10_000;
export const START_ATTEMPTS = 3;
export const START_RETRY_DELAY_S = 3;
const DEPLOY_END_CHECKS = 10;
const DEPLOY_END_GAP_MS = 2_000;

const AUTO_START_INITIAL: AutoStart = {
  trying: false,
  attempt: 0,
  maxAttempts: START_ATTEMPTS,
  lastError: null,
  failed: false,
};

const BIN = { tidewickBin: null };

const log = (level: 'info' | 'success' | 'warning' | 'error', message: string) =>
  useAppStore.getState().addLog({ level, message });

const deploying = () => useDeployingStore.getState().deploying;

export interface Setters {
  status(s: DisplayStatus): void;
  action(a: ServiceAction | null): void;
  autoStart(update: (a: AutoStart) => AutoStart): void;
  resources(r: SystemResources): void;
  uptime(u: number | null): void;
  version(v: string): void;
}

// One visit of the route. Work that resumes after the visit ended changes
// nothing; a new visit starts from the initial values.
export class GatewaySession {
  private alive = true;
  private userStopped = false;
  private autoStartDone = false;
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();
  private readonly stops: (() => void)[] = [];
  private deployEndRun = 0;

  constructor(private readonly set: Setters) {}

  private status(s: DisplayStatus) {
    if (this.alive) this.set.status(s);
  }

  private uptime(u: number | null) {
    if (this.alive) this.set.uptime(u);
  }

  private sleep(ms: number) {
    return new Promise<void>((resolve) => {
      const id = setTimeout(() => {
        this.timers.delete(id);
        resolve();
      }, ms);
      this.timers.add(id);
    });
  }

  // `deployingAtEntry` is the flag as it was when the route was first drawn.
  // Coming from the wizard it was still set then, and the wizard's own
  // clean-up has cleared it by the time this runs: the deployment has ended,
  // and the Gateway is left to the deployment-end watch, never started here.
  start(deployingAtEntry = deploying()) {
    eventReporter.report('ENTER_DASHBOARD');
    analytics.track('page_view', { page: 'dashboard' });
    void this.loadResources();
    void this.loadVersion();
    if (deployingAtEntry || deploying()) {
      this.status('stopped');
      if (!deploying()) void this.watchDeploymentEnd(++this.deployEndRun);
    } else {
      void this.checkStatus();
      void this.entryDecision();
    }
    // Both readings are only shown (nothing else acts on the dashboard's
    // status): they rest while the window is hidden or minimised. Shown
    // again, the resources go on where they were and the status, which may
    // have changed meanwhile, is checked at once.
    const resources = new VisibleInterval(RESOURCES_EVERY_MS, () => void this.loadResources());
    const status = new VisibleInterval(STATUS_EVERY_MS, () => void this.checkStatus(), { tickOnShow: true });
    this.stops.push(runWhileVisible(resources), runWhileVisible(status));
    this.stops.push(useDeployingStore.subscribe((s, p) => this.onDeployingChange(s.deploying, p.deploying)));
    this.stops.push(
      usePlatformUpgradeStore.subscribe((s, p) => {
        if (s.phase !== 'success' || p.phase === 'success') return;
        this.userStopped = false;
        void this.loadVersion();
        void this.checkStatus();
      }),
    );
    // The configuration tab's form is filled as part of the entry.
    void fillConfigForm();
  }

  dispose() {
    this.alive = false;
    this.stops.forEach((stop) => stop());
    this.timers.forEach(clearTimeout);
    this.timers.clear();
  }

  async loadResources() {
    try {
      const r = await readSystemResources();
      if (this.alive && r) this.set.resources(r);
    } catch {
      // The previous values stay.
    }
  }

  async loadVersion() {
    let text: string;
    try {
      const v = await invoke<string>('get_tidewick_version', BIN);
      text = typeof v === 'string' && v !== '' ? v : t('dashboard.not_installed');
    } catch {
      text = t('dashboard.not_installed');
    }
    if (this.alive) this.set.version(text);
  }

  async checkStatus() {
    if (deploying() || this.userStopped) return;
    try {
      if (!(await invoke<boolean>('is_tidewick_deployed'))) {
        this.status('stopped');
        this.uptime(null);
        return;
      }
      const s = await checkGatewayStatus();
      this.status(s?.running ? 'running' : 'stopped');
      this.uptime(s?.uptime_seconds ?? null);
    } catch {
      this.status('stopped');
      this.uptime(null);
    }
  }

  private async entryDecision() {
    try {
      if (!(await invoke<boolean>('is_tidewick_deployed'))) {
        this.status('stopped');
        this.autoStartDone = true;
        return;
      }
      const s = await checkGatewayStatus();
      if (s?.running) {
        this.status('running');
        this.autoStartDone = true;
        return;
      }
    } catch {
      // Falls through to the automatic start.
    }
    if (this.alive) await this.autoStart();
  }

  // True when the attempt loop must end: the visit is over, or a deployment
  // began meanwhile.
  private interrupted(): boolean {
    if (!this.alive) return true;
    if (!deploying()) return false;
    this.set.autoStart((a) => ({ ...a, trying: false }));
    this.status('stopped');
    return true;
  }

  async autoStart() {
    if (deploying() || this.autoStartDone) return;
    this.autoStartDone = true;
    for (let attempt = 1; attempt <= START_ATTEMPTS; attempt++) {
      if (this.interrupted()) return;
      this.set.autoStart((a) => ({ ...a, trying: true, attempt, lastError: null }));
      let error: string;
      try {
        await invoke('start_gateway', { ...BIN, silent: true });
        if (this.interrupted()) return;
        const s = await checkGatewayStatus();
        if (this.interrupted()) return;
        if (s?.running) {
          this.status('running');
          this.uptime(s.uptime_seconds ?? null);
          this.set.autoStart((a) => ({ ...a, trying: false }));
          log('success', t('dashboard.gateway_auto_start_success'));
          return;
        }
        error = t('dashboard.start_status_not_running');
      } catch (e) {
        if (this.interrupted()) return;
        error = errorText(e);
      }
      this.set.autoStart((a) => ({ ...a, lastError: error }));
      if (attempt < START_ATTEMPTS) {
        log(
          'warning',
          t('dashboard.start_attempt_failed', { attempt, maxAttempts: START_ATTEMPTS, error, delay: START_RETRY_DELAY_S }),
        );
        await this.sleep(START_RETRY_DELAY_S * 1000);
      } else {
        log('error', t('dashboard.auto_start_all_failed', { maxAttempts: START_ATTEMPTS, error }));
        this.set.autoStart((a) => ({ ...a, failed: true, trying: false }));
        this.status('stopped');
      }
    }
  }

  retryAutoStart() {
    this.set.autoStart(() => AUTO_START_INITIAL);
    this.autoStartDone = false;
    void this.autoStart();
  }

  private onDeployingChange(now: boolean, before: boolean) {
    if (now === before) return;
    const run = ++this.deployEndRun;
    if (now) {
      this.status('stopped');
      return;
    }
    void this.watchDeploymentEnd(run);
  }

  // Up to ten checks 2 s apart decide between running and stopped.
  private async watchDeploymentEnd(run: number) {
    const current = () => this.alive && run === this.deployEndRun;
    this.status('loading');
    for (let i = 0; i < DEPLOY_END_CHECKS; i++) {
      try {
        const s = await checkGatewayStatus();
        if (!current()) return;
        if (s?.running) {
          this.status('running');
          this.uptime(s.uptime_seconds ?? null);
          return;
        }
      } catch {
        if (!current()) return;
      }
      if (i < DEPLOY_END_CHECKS - 1) await this.sleep(DEPLOY_END_GAP_MS);
      if (!current()) return;
    }
    this.status('stopped');
    this.uptime(null);
  }

  private async statusFromCheck() {
    try {
      const s = await checkGatewayStatus();
      this.status(s?.running ? 'running' : 'stopped');
    } catch {
      this.status('stopped');
    }
  }

  async runAction(which: ServiceAction) {
    this.set.action(which);
    eventReporter.report(ACTION_EVENTS[which]);
    analytics.track('gateway_action', { action: which });
    try {
      if (which === 'start') {
        this.userStopped = false;
        this.status('loading');
        await invoke('start_gateway', { ...BIN, silent: true });
        this.status('running');
        log('success', t('dashboard.gateway_started'));
      } else if (which === 'stop') {
        this.userStopped = true;
        await invoke('stop_gateway', BIN);
        this.status('stopped');
        log('info', t('dashboard.gateway_stopped'));
      } else {
        this.userStopped = false;
        this.status('loading');
        await invoke('restart_gateway', BIN);
        const s = await checkGatewayStatus();
        this.status(s?.running ? 'running' : 'stopped');
        log('success', t('dashboard.gateway_restarted'));
      }
      analytics.track('gateway_action', { action: which, status: 'success' });
    } catch (e) {
      const error = errorText(e);
      analytics.track('gateway_action', { action: which, status: 'fail', error: error.slice(0, 200) });
      log('error', t('dashboard.service_action_failed', { action: t(`dashboard.action_${which}`), error }));
      if (which !== 'stop') {
        this.userStopped = false;
        await this.statusFromCheck();
      }
    } finally {
      if (this.alive) this.set.action(null);
    }
  }

  // A model change restarts the Gateway; the status follows.
  async restartAfterModelChange() {
    this.status('loading');
    try {
      await invoke('restart_gateway', BIN);
    } catch {
      this.status('stopped');
      return;
    }
    await this.statusFromCheck();
  }

  setStatus(s: DisplayStatus) {
    this.status(s);
  }

  // A saved port restarts the Gateway: the periodic check looks again.
  clearUserStopped() {
    this.userStopped = false;
  }
}

const ACTION_EVENTS = { start: 'GATEWAY_START', stop: 'GATEWAY_STOP', restart: 'GATEWAY_RESTART' } as const;

export function useGateway() {
  const [status, setStatus] = useState<DisplayStatus>('loading');
  const [action, setAction] = useState<ServiceAction | null>(null);
  const [autoStart, setAutoStart] = useState<AutoStart>(AUTO_START_INITIAL);
  const [resources, setResources] = useState<SystemResources | null>(null);
  const [uptime, setUptime] = useState<number | null>(null);
  const [version, setVersion] = useState('-');
  const session = useRef<GatewaySession | null>(null);
  // Read while the route is drawn, before the previous route's clean-up runs.
  const [deployingAtEntry] = useState(deploying);

  useEffect(() => {
    const visit = new GatewaySession({
      status: setStatus,
      action: setAction,
      autoStart: setAutoStart,
      resources: setResources,
      uptime: setUptime,
      version: setVersion,
    });
    session.current = visit;
    visit.start(deployingAtEntry);
    return () => visit.dispose();
  }, [deployingAtEntry]);

  // A real version read: the upgrade check looks again.
  useEffect(() => {
    if (version === '-' || version === t('dashboard.not_installed')) return;
    const store = usePlatformUpgradeStore.getState() as { revalidate?: () => unknown };
    void Promise.resolve(store.revalidate?.()).catch(() => {});
  }, [version]);

  return {
    status,
    action,
    autoStart,
    resources,
    uptime,
    version,
    setStatus: (s: DisplayStatus) => session.current?.setStatus(s),
    clearUserStopped: () => session.current?.clearUserStopped(),
    loadResources: () => void session.current?.loadResources(),
    retryAutoStart: () => session.current?.retryAutoStart(),
    runAction: (a: ServiceAction) => void session.current?.runAction(a),
    restartAfterModelChange: () => session.current?.restartAfterModelChange() ?? Promise.resolve(),
  };
}
