// One visit of the deploy wizard: the run's state and the six steps that
// drive the program's commands in order. The screen only shows the state and
// calls the actions; everything the run does lives here.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { buildConfig, isTieredDeployEnabled } from '../../config/buildConfig';
import { analytics } from '../../services/analytics';
import { errorText, invoke, invokeWithTimeout } from '../../services/bridge';
import { keepDeployLog, type DeployLogPayload } from '../../services/deployLog';
import {
  archiveKind,
  cdnFaster,
  manifestPackage,
  manifestVersion,
  mirrorDigest,
  nodeArchiveName,
  parseManifest,
  selectRoutes,
  withoutTrailingSlash,
  type Manifest,
  type Routes,
} from '../../services/deploySources';
import type { EventCodeName } from '../../services/eventCodes';
import { reportEvent } from '../../services/eventReporter';
import { getManifestUrl } from '../../config/configAddresses';
import { CDN_BASE_URL, fetchCdnManifest, getDefaultInstallPath, useAppStore, type LogLevel } from '../../stores/appStore';
import { useDeployingStore } from '../../stores/deployingStore';
import { t } from '../../texts/i18n';
import {
  ADVISED_MEMORY_GIB,
  DEFAULT_GATEWAY_PORT,
  diskForPath,
  donePercent,
  downloadPercent,
  formatSize,
  GIB,
  INSTALL_DIR_NAME,
  normalizeInstallPath,
  NODE_DOWNLOAD_ATTEMPTS,
  overallFromDownload,
  overallFromExtraction,
  parseDisks,
  platformDetail,
  platformFamily,
  REQUIRED_FREE_BYTES,
  seconds,
  UNKNOWN_NODE_ARCHIVE_SIZE,
  type ByteBase,
  type Disk,
  type DiskFigures,
  type RowStatus,
  type RunState,
  type StepId,
  type StepStatus,
} from './wizardModel';

export interface EnvRow {
  id: string;
  label: string;
  status: RowStatus;
  detail?: string;
}

export interface Dependency {
  installed: boolean;
  version?: string | null;
  meets_requirement: boolean;
  system_available?: boolean;
}

export interface NetworkTest {
  officialReachable: false;
  officialSpeedKbps: 0;
  cdnReachable: boolean;
  cdnSpeedKbps: number;
  installStrategy: 'none';
  freeBestSpeedKbps: number;
  freeBestNodeKbps: number;
  freeBestNpmKbps: number;
  cdnNodeSpeedKbps: number;
}

export interface NpmProgress {
  stage: string;
  installedCount: number;
  currentPackage: string | null;
  message: string;
}

export interface SnapshotProgress {
  stage: string;
  extractedBytes: number;
  totalBytes: number;
  percent: number;
  message: string;
}

export interface DoctorCheck {
  check: string;
  status: string;
  message: string;
}

export interface WizardState {
  state: RunState;
  currentStep: StepId;
  stepStatus: Record<StepId, StepStatus>;
  overallPercent: number;
  subStepKey: string;
  started: boolean;
  awaitingDownload: boolean;
  envRows: EnvRow[];
  dependencies: { node?: Dependency; tidewick?: Dependency };
  manifest: Manifest | null;
  routes: Routes | null;
  networkTest: NetworkTest | null;
  downloadProgress: number;
  extractPercent: number;
  speedText: string;
  byteBase: ByteBase;
  nodeFromCdn: boolean;
  npmProgress: NpmProgress | null;
  snapshotProgress: SnapshotProgress | null;
  logEntries: DeployLogPayload[];
  nodePath: string | null;
  tidewickPath: string | null;
  cleanup: { shown: boolean; statusKey: string; params?: Record<string, unknown> };
  diskList: Disk[];
  disk: DiskFigures;
  diskError: string;
  installPath: string;
  portCheck: { available: boolean; suggested_port: number } | null;
  healthResult: { running: boolean; port?: number; doctor: DoctorCheck[] } | null;
  // A run of an earlier visit still finishing its last call.
  otherRunBusy: boolean;
}

const PENDING_STEPS: Record<StepId, StepStatus> = { 1: 'pending', 2: 'pending', 3: 'pending', 4: 'pending', 5: 'pending', 6: 'pending' };
const FALLBACK_DISK: DiskFigures = { total: 500 * GIB, free: 200 * GIB };
const SAMPLE_BYTES = 1_048_576;
const SPEED_TEST_TIMEOUT_MS = 25_000;
const CLEANUP_PANEL_KEEP_MS = 2000;
const TIERED_PAUSE_MS = 5000;
const VERIFY_PAUSE_MS = 500;
const FINALIZE_PAUSE_MS = 500;
const SPEED_TEXT_INTERVAL_MS = 500;
const DEFAULT_CDN_NODE_VERSION = '24.2.0';
// This edition runs on the machine it was built for; a failed detection
// falls back to it, never to another system.
const HOST_PLATFORM = { os: 'linux', arch: 'x64' };

function initialState(): WizardState {
  return {
    state: 'idle',
    currentStep: 1,
    stepStatus: { ...PENDING_STEPS },
    overallPercent: 0,
    subStepKey: '',
    started: false,
    awaitingDownload: false,
    envRows: [],
    dependencies: {},
    manifest: null,
    routes: null,
    networkTest: null,
    downloadProgress: 0,
    extractPercent: 0,
    speedText: '',
    byteBase: { completedBytes: 0, currentFileSize: 0, totalBytes: 1 },
    nodeFromCdn: false,
    npmProgress: null,
    snapshotProgress: null,
    logEntries: [],
    nodePath: null,
    tidewickPath: null,
    cleanup: { shown: false, statusKey: '' },
    diskList: [],
    disk: { ...FALLBACK_DISK },
    diskError: '',
    installPath: '',
    portCheck: null,
    healthResult: null,
    otherRunBusy: false,
  };
}

// Thrown inside a run that was cancelled or whose screen was left.
class Stopped extends Error {}

// Two runs never work on one install folder: a run's work holds this until
// its last call has settled, also after its screen was left.
let activeWork = 0;
const lockWaiters = new Set<() => void>();

function runLocked(): boolean {
  return activeWork > 0;
}

function holdRunLock(work: () => Promise<void>): Promise<void> {
  activeWork++;
  return work().finally(() => {
    activeWork--;
    if (activeWork === 0) lockWaiters.forEach((w) => w());
  });
}

export interface WizardDeps {
  navigate(path: string): void;
  now?: () => number;
  // Called when step 4 begins, so the configuration form can start afresh.
  onConfigStep?: () => void;
}

export class DeployWizard {
  readonly store: StoreApi<WizardState> = createStore<WizardState>(initialState);
  private generation = 0;
  private healthGeneration = 0;
  private closed = false;
  private runStartedAt = 0;
  private lastSpeedTextAt = -Infinity;
  private npmStartedAt = 0;
  private npmStartReported = false;
  private platformKey = 'linux-x64';
  private unlisten: (() => void)[] = [];
  private readonly now: () => number;
  private timers = new Set<ReturnType<typeof setTimeout>>();

  constructor(private readonly deps: WizardDeps) {
    this.now = deps.now ?? Date.now;
  }

  get state(): WizardState {
    return this.store.getState();
  }

  private set(patch: Partial<WizardState> | ((s: WizardState) => Partial<WizardState>)) {
    if (this.closed) return;
    this.store.setState(patch);
  }

  // ---- logs and reports --------------------------------------------------

  private userLog(level: LogLevel, key: string, params?: Record<string, unknown>) {
    useAppStore.getState().addLog({ level, message: t(key, params ?? {}) });
  }

  private deployLog(text: string) {
    useAppStore.getState().addDeployLog(text);
  }

  private report(code: EventCodeName | number, event?: string, params?: Record<string, unknown>) {
    reportEvent(code);
    if (event) analytics.track(event, params);
  }

  private elapsed(since: number): string {
    return seconds(this.now() - since);
  }

  private sleep(ms: number, generation: number): Promise<void> {
    return new Promise<void>((resolve) => {
      const id = setTimeout(() => {
        this.timers.delete(id);
        resolve();
      }, ms);
      this.timers.add(id);
    }).then(() => this.check(generation));
  }

  private check(generation: number) {
    if (generation !== this.generation || this.closed) throw new Stopped();
  }

  // ---- opening and leaving -----------------------------------------------

  async open(): Promise<void> {
    useDeployingStore.getState().setDeploying(true);
    const subscribe = async (event: string, handler: (payload: unknown) => void) => {
      const channel = window.__TIDEWICK__;
      if (!channel) return;
      try {
        const off = await channel.listen(event, (e) => handler(e.payload));
        if (this.closed) void off();
        else this.unlisten.push(() => void off());
      } catch (e) {
        console.error(`[deploy] listen ${event} 失败:`, errorText(e));
      }
    };
    void subscribe('deploy:log', (p) => this.onLog(p));
    void subscribe('deploy:progress', (p) => this.onProgress(p));
    void subscribe('deploy:error', (p) => this.onError(p));
    void subscribe('deploy:npm-progress', (p) => this.onNpmProgress(p));
    void subscribe('deploy:snapshot-progress', (p) => this.onSnapshotProgress(p));
    if (runLocked()) {
      this.set({ otherRunBusy: true });
      const waiter = () => {
        lockWaiters.delete(waiter);
        this.set({ otherRunBusy: false });
      };
      lockWaiters.add(waiter);
    }
    await this.readDisks();
  }

  close(): void {
    if (this.closed) return;
    const s = this.state;
    if (s.state === 'running' && s.currentStep === 2) invoke('cancel_file_download').catch(() => {});
    this.generation++;
    this.healthGeneration++;
    this.closed = true;
    this.timers.forEach((id) => clearTimeout(id));
    this.timers.clear();
    this.unlisten.forEach((off) => off());
    this.unlisten = [];
    useDeployingStore.getState().setDeploying(false);
  }

  private async readDisks() {
    const app = useAppStore.getState();
    let path: string;
    try {
      const disks = parseDisks(await invoke<string>('get_disk_info'));
      if (disks.length > 0) {
        const first = disks[0];
        let home: string;
        try {
          home = await invoke<string>('get_home_dir');
        } catch {
          home = first.mount_point === '/' ? '/tmp' : first.mount_point;
        }
        path = `${withoutTrailingSlash(home) || ''}/${INSTALL_DIR_NAME}`;
      } else {
        path = await getDefaultInstallPath();
      }
      this.set({ diskList: disks });
    } catch {
      let home = '';
      try {
        home = await invoke<string>('get_home_dir');
      } catch {
        home = '';
      }
      path = home ? `${withoutTrailingSlash(home)}/${INSTALL_DIR_NAME}` : INSTALL_DIR_NAME;
      this.set({ diskList: [] });
    }
    app.updateDeploymentConfig({ installPath: path });
    this.setInstallPath(path);
  }

  // ---- install path form ---------------------------------------------------

  setInstallPath(path: string) {
    useAppStore.getState().updateDeploymentConfig({ installPath: path });
    const disk = diskForPath(path, this.state.diskList);
    this.set({
      installPath: path,
      diskError: '',
      ...(disk ? { disk: { total: disk.total_bytes, free: disk.free_bytes } } : {}),
    });
  }

  blurInstallPath() {
    const path = this.state.installPath;
    if (path.trim() === '') return;
    this.setInstallPath(normalizeInstallPath(path));
  }

  async pickFolder() {
    try {
      const chosen = await invoke<string | null>('plugin:dialog|open', {
        directory: true,
        multiple: false,
        title: t('deploy.form_select_dir'),
        defaultPath: this.state.installPath,
      });
      if (typeof chosen === 'string' && chosen !== '') this.setInstallPath(normalizeInstallPath(chosen));
    } catch (e) {
      console.error('[deploy] 选择目录失败:', errorText(e));
    }
  }

  // ---- events --------------------------------------------------------------

  private onLog(payload: unknown) {
    if (!payload || typeof payload !== 'object') return;
    const entry = payload as DeployLogPayload;
    this.set((s) => ({ logEntries: keepDeployLog(s.logEntries, entry) }));
    if (typeof entry.line === 'string') this.deployLog(entry.line);
  }

  private onProgress(payload: unknown) {
    const p = payload as { step?: number; percent?: number; speed_kbps?: number };
    if (!p || typeof p.percent !== 'number') return;
    const percent = p.percent;
    if (p.step === 3) {
      this.set((s) => ({
        extractPercent: Math.max(s.extractPercent, percent),
        overallPercent: overallFromExtraction(s.overallPercent, percent),
      }));
      return;
    }
    const step = typeof p.step === 'number' ? p.step : this.state.currentStep;
    const now = this.now();
    const speedDue = now - this.lastSpeedTextAt >= SPEED_TEXT_INTERVAL_MS;
    if (speedDue && typeof p.speed_kbps === 'number') this.lastSpeedTextAt = now;
    this.set((s) => {
      const download = downloadPercent(s.downloadProgress, s.byteBase, percent);
      return {
        downloadProgress: download,
        overallPercent: overallFromDownload(s.overallPercent, step, download),
        ...(speedDue && typeof p.speed_kbps === 'number' ? { speedText: `${(p.speed_kbps / 1024).toFixed(2)} MB/s` } : {}),
      };
    });
  }

  private onError(payload: unknown) {
    const message = payload && typeof payload === 'object' ? (payload as { message?: unknown }).message : payload;
    const text = typeof message === 'string' ? message : JSON.stringify(message);
    this.deployLog(`❌ 错误: ${text}`);
    useAppStore.getState().addLog({ level: 'error', message: text });
  }

  private onNpmProgress(payload: unknown) {
    if (!payload || typeof payload !== 'object') return;
    const p = payload as NpmProgress;
    if (this.state.currentStep !== 3) return;
    if (!this.npmStartReported && (p.stage === 'resolving' || p.stage === 'installing')) {
      this.npmStartReported = true;
      this.report('CN_NPM_INSTALL_START', 'cn_npm_install', { status: 'start', duration_ms: 0 });
    }
    this.set({ npmProgress: p });
  }

  private onSnapshotProgress(payload: unknown) {
    if (!payload || typeof payload !== 'object') return;
    this.set({ snapshotProgress: payload as SnapshotProgress });
  }

  // ---- start, continue, cancel -------------------------------------------

  private setStep(step: StepId, status: StepStatus, extra: Partial<WizardState> = {}) {
    this.set((s) => ({
      currentStep: step,
      stepStatus: { ...s.stepStatus, [step]: status },
      ...(step !== 3 ? { npmProgress: null } : {}),
      ...extra,
    }));
  }

  private stepDone(step: StepId, extra: Partial<WizardState> = {}) {
    this.set((s) => ({
      stepStatus: { ...s.stepStatus, [step]: 'success' },
      overallPercent: Math.max(s.overallPercent, donePercent(step)),
      ...extra,
    }));
  }

  private stepFailed(step: StepId) {
    this.set((s) => ({ stepStatus: { ...s.stepStatus, [step]: 'failed' }, state: 'failed' }));
  }

  private runException(e: unknown) {
    if (e instanceof Stopped) return;
    this.userLog('error', 'deploy.flow_exception', { error: errorText(e) });
    this.report('DEPLOY_FAIL');
    this.set({ state: 'failed' });
  }

  start(): void {
    const s = this.state;
    if (s.state !== 'idle' || runLocked()) return;
    if (s.disk.free < REQUIRED_FREE_BYTES) {
      this.set({ diskError: t('deploy.disk_insufficient', { required: formatSize(REQUIRED_FREE_BYTES), available: formatSize(s.disk.free) }) });
      return;
    }
    const generation = ++this.generation;
    this.report('START_DEPLOY', 'deploy_start', { is_redeploy: false });
    this.runStartedAt = this.now();
    useAppStore.getState().clearDeployLogs();
    this.set({
      started: true,
      state: 'running',
      logEntries: [],
      npmProgress: null,
      snapshotProgress: null,
      routes: null,
      awaitingDownload: false,
    });
    this.userLog('info', 'deploy.flow_start');
    void holdRunLock(async () => {
      try {
        await this.cleanupOld(generation);
        await this.envCheck(generation);
        if (isTieredDeployEnabled()) {
          this.set({ awaitingDownload: true });
          return;
        }
        await this.sleep(TIERED_PAUSE_MS, generation);
        await this.continueSteps(generation);
      } catch (e) {
        this.runException(e);
      }
    });
  }

  continueRun(): void {
    const s = this.state;
    if (s.state !== 'running' || !s.awaitingDownload) return;
    const generation = this.generation;
    void holdRunLock(async () => {
      try {
        await this.continueSteps(generation);
      } catch (e) {
        this.runException(e);
      }
    });
  }

  private async continueSteps(generation: number) {
    this.set({ awaitingDownload: false });
    if ((await this.download(generation)) !== 'completed') return;
    if (!(await this.install(generation))) return;
    await this.enterConfig(generation);
  }

  cancel(): void {
    const s = this.state;
    if (s.state !== 'running' || s.currentStep > 2) return;
    this.report('DEPLOY_CANCEL', 'deploy_cancel', { at_stage: `step_${s.currentStep}`, reason: 'user_cancel' });
    if (s.currentStep === 2) invoke('cancel_file_download').catch(() => {});
    this.generation++;
    this.set({ awaitingDownload: false, state: 'failed' });
    this.userLog('error', 'deploy.flow_cancelled');
    useAppStore.getState().updateSystemStatus({ isRunning: false });
    this.deps.navigate('/');
  }

  // Back to the start form; retry also forgets the run's progress.
  backToIdle(resetSteps: boolean) {
    this.generation++;
    this.healthGeneration++;
    this.set({
      state: 'idle',
      ...(resetSteps
        ? {
            stepStatus: { ...PENDING_STEPS },
            overallPercent: 0,
            started: false,
            currentStep: 1 as StepId,
            npmProgress: null,
            routes: null,
            snapshotProgress: null,
          }
        : {}),
    });
  }

  // ---- clean-up of an old installation ------------------------------------

  private async cleanupOld(generation: number) {
    let deployed = false;
    try {
      deployed = (await invoke<boolean>('is_tidewick_deployed')) === true;
    } catch {
      deployed = false;
    }
    this.check(generation);
    if (!deployed) return;
    const began = this.now();
    this.set({ cleanup: { shown: true, statusKey: 'deploy.flow_detecting_old' } });
    this.userLog('info', 'deploy.flow_cleaning_old');
    this.set({ cleanup: { shown: true, statusKey: 'deploy.flow_uninstalling_old' } });
    let result: { success?: boolean; total_cleaned?: number; error?: string | null } | null = null;
    try {
      result = await invoke('cleanup_tidewick');
    } catch (e) {
      result = { success: false, error: errorText(e) };
    }
    this.check(generation);
    if (result?.success === true) {
      const count = result.total_cleaned ?? 0;
      this.set({ cleanup: { shown: true, statusKey: 'deploy.flow_cleanup_done', params: { count } } });
      this.userLog('success', 'deploy.flow_cleanup_done_log', { count });
    } else {
      this.set({ cleanup: { shown: true, statusKey: 'deploy.flow_cleanup_partial_fail' } });
      this.userLog('warning', 'deploy.flow_cleanup_partial_fail_log', { error: result?.error ?? '' });
    }
    this.deployLog(`⏱️ [旧环境清理] 耗时: ${this.elapsed(began)}s`);
    await this.sleep(CLEANUP_PANEL_KEEP_MS, generation);
    this.set((s) => ({ cleanup: { ...s.cleanup, shown: false } }));
  }

  // ---- step 1 --------------------------------------------------------------

  private row(id: string, status: RowStatus, detail?: string) {
    this.set((s) => ({ envRows: s.envRows.map((r) => (r.id === id ? { ...r, status, detail } : r)) }));
  }

  private async envCheck(generation: number) {
    const began = this.now();
    this.setStep(1, 'running', { subStepKey: 'deploy.env_detecting' });
    this.userLog('info', 'deploy.env_start');
    this.report('DEPLOY_ENV_CHECK_START', 'deploy_env_check', { status: 'start' });
    this.set({
      envRows: [
        { id: 'platform', label: t('deploy.env_os'), status: 'pending' },
        { id: 'memory', label: t('deploy.env_memory'), status: 'pending' },
        { id: 'disk', label: t('deploy.env_disk'), status: 'pending' },
        { id: 'node', label: 'Node.js', status: 'pending' },
        { id: 'tidewick', label: 'Tidewick CLI', status: 'pending' },
        { id: 'route_node', label: t('deploy.env_route_node'), status: 'pending' },
        { id: 'route_npm', label: t('deploy.env_route_npm'), status: 'pending' },
      ],
    });
    const app = useAppStore.getState();

    this.row('platform', 'running');
    try {
      const platform = await invoke<{ os: string; arch: string; os_version?: string }>('detect_platform');
      this.check(generation);
      app.setPlatform(platform);
      if (platform.os !== 'windows') app.updateTidewickConfig({ shellIntegration: true });
      this.row('platform', 'pass', platformDetail(platform.os, platform.arch));
    } catch (e) {
      if (e instanceof Stopped) throw e;
      app.setPlatform({ ...HOST_PLATFORM });
      app.updateTidewickConfig({ shellIntegration: true });
      this.row('platform', 'pass', t('deploy.env_detected'));
    }
    await this.readPlatformKey();
    this.check(generation);

    this.row('memory', 'running');
    try {
      const r = await invoke<{ memory_total_bytes: number }>('get_system_resources');
      this.check(generation);
      const gib = r.memory_total_bytes / GIB;
      const ok = gib >= ADVISED_MEMORY_GIB;
      this.row('memory', ok ? 'pass' : 'warn', `${gib.toFixed(1)} GB${ok ? '' : t('deploy.env_memory_warn')}`);
    } catch (e) {
      if (e instanceof Stopped) throw e;
      this.row('memory', 'warn', t('deploy.env_cannot_detect'));
    }

    this.row('disk', 'running');
    const free = this.state.disk.free;
    const diskOk = free >= REQUIRED_FREE_BYTES;
    this.row(
      'disk',
      diskOk ? 'pass' : 'fail',
      `${(free / GIB).toFixed(1)} GB${diskOk ? '' : ` (${t('deploy.env_disk_required', { size: formatSize(REQUIRED_FREE_BYTES) })})`}`,
    );

    for (const name of ['node', 'tidewick'] as const) {
      this.row(name, 'running');
      let dep: Dependency;
      try {
        const r = await invoke<Dependency>('check_dependency', { name });
        dep = { installed: r.installed === true, version: r.version ?? null, meets_requirement: r.meets_requirement === true, system_available: r.system_available };
      } catch {
        dep = { installed: false, version: null, meets_requirement: false };
      }
      this.check(generation);
      this.set((s) => ({ dependencies: { ...s.dependencies, [name]: dep } }));
      app.setDependency(name, dep);
      let detail: string;
      if (dep.installed) {
        detail = dep.version ?? '';
        if (!dep.meets_requirement) {
          detail +=
            name === 'node' && dep.system_available === true
              ? ` (${t('deploy.env_need_deploy_node')})`
              : t('deploy.env_need_upgrade');
        }
      } else {
        detail = t('deploy.env_not_installed');
      }
      this.row(name, dep.installed && dep.meets_requirement ? 'pass' : 'warn', detail);
      if (name === 'node') this.report(dep.installed ? 'CHECK_NODE_INSTALLED' : 'CHECK_NODE_NOT_INSTALLED');
      else if (dep.installed) this.report('CHECK_TIDEWICK_INSTALLED');
    }

    let manifestText: string | null = null;
    try {
      manifestText = await fetchCdnManifest();
      this.report('DEPLOY_CDN_MANIFEST_OK');
    } catch (e) {
      this.report('DEPLOY_CDN_MANIFEST_FAIL');
      this.deployLog(`⚠️ CDN manifest 获取失败: ${errorText(e)}`);
    }
    this.check(generation);
    const manifest = manifestText ? parseManifest(manifestText) : null;
    this.set({ manifest });

    const netBegan = this.now();
    this.report('DEPLOY_NET_CHECK_START');
    let routes: Routes | null = null;
    try {
      routes = await selectRoutes(this.routeRun(), SAMPLE_BYTES, (row, phase) =>
        this.row(row, phase, t(phase === 'running' ? 'deploy.env_route_probing' : 'deploy.env_route_done')),
      );
    } catch (e) {
      if (e instanceof Stopped) throw e;
      routes = null;
    }
    this.check(generation);
    if (routes) this.set({ routes });
    else
      this.set((s) => ({
        envRows: s.envRows.map((r) =>
          (r.id === 'route_node' || r.id === 'route_npm') && r.status !== 'pass'
            ? { ...r, status: 'fail', detail: t('deploy.env_unreachable') }
            : r,
        ),
      }));
    const nodeKbps = routes?.node.speedKbps ?? 0;
    const npmKbps = routes?.npm.speedKbps ?? 0;

    const { cdnReachable, cdnSpeedKbps, cdnNodeSpeedKbps } = await this.cdnSpeeds(manifest);
    this.check(generation);
    this.report(cdnSpeedKbps < 1024 ? 'CDN_SPEED_LT_1MB' : 'CDN_SPEED_GE_1MB');
    this.report('DEPLOY_NET_CHECK_DONE', 'deploy_net_check', { status: 'done', official_speed_kb: 0, cdn_speed_kb: cdnSpeedKbps });
    const networkTest: NetworkTest = {
      officialReachable: false,
      officialSpeedKbps: 0,
      cdnReachable,
      cdnSpeedKbps,
      installStrategy: 'none',
      freeBestSpeedKbps: Math.min(nodeKbps, npmKbps),
      freeBestNodeKbps: nodeKbps,
      freeBestNpmKbps: npmKbps,
      cdnNodeSpeedKbps,
    };
    this.set({ networkTest });
    app.setNetworkTest(networkTest);
    this.deployLog(`⏱️ [环境检测] 网络测速: ${this.elapsed(netBegan)}s | 总耗时: ${this.elapsed(began)}s`);

    this.stepDone(1, { subStepKey: 'deploy.env_done' });
    this.userLog('success', 'deploy.env_done');
    const deps = this.state.dependencies;
    this.report('DEPLOY_ENV_CHECK_DONE', 'deploy_env_check', {
      status: 'done',
      node_installed: deps.node?.installed === true,
      tidewick_installed: deps.tidewick?.installed === true,
    });
    this.deployLog(`⏱️ [步骤1 环境检测] 总耗时: ${this.elapsed(began)}s`);
  }

  private async readPlatformKey() {
    try {
      const key = await invoke<string>('get_platform_key');
      if (typeof key === 'string' && key !== '') {
        this.platformKey = key;
        return;
      }
    } catch {
      // Derived from the detected platform below.
    }
    const p = useAppStore.getState().platform;
    const os = typeof p?.os === 'string' && p.os !== '' ? p.os : HOST_PLATFORM.os;
    const arch = typeof p?.arch === 'string' && p.arch !== '' ? p.arch : HOST_PLATFORM.arch;
    this.platformKey = `${os === 'windows' ? 'win' : os === 'macos' ? 'darwin' : os}-${arch}`;
  }

  private routeRun() {
    return {
      installDir: this.state.installPath,
      manifest: this.state.manifest,
      platformKey: this.platformKey,
      existing: this.state.routes,
      log: (text: string) => this.deployLog(text),
      setSubStep: (key: string) => this.set({ subStepKey: key }),
    };
  }

  private cdnUrl(relative: string): string {
    return `${withoutTrailingSlash(CDN_BASE_URL)}/${relative.replace(/^\/+/, '')}`;
  }

  private async cdnSpeeds(manifest: Manifest | null) {
    const key = this.platformKey;
    const snapshot = manifestPackage(manifest, 'tidewick_with_deps', key);
    const node = manifestPackage(manifest, 'node', key);
    const version = manifestVersion(manifest, 'node') ?? DEFAULT_CDN_NODE_VERSION;
    const url = this.cdnUrl(snapshot?.url ?? node?.url ?? `node/v${version}/${nodeArchiveName(version, key)}`);
    let fallbackUrls: string[] = [];
    try {
      fallbackUrls = [await getManifestUrl()];
    } catch {
      fallbackUrls = [];
    }
    let cdnReachable = false;
    let cdnSpeedKbps = 0;
    try {
      const r = await invoke<{ reachable: boolean; speed_kbps: number }>('test_network_speed', {
        url,
        timeoutMs: SPEED_TEST_TIMEOUT_MS,
        sampleBytes: SAMPLE_BYTES,
        fallbackUrls,
      });
      cdnReachable = r.reachable === true;
      cdnSpeedKbps = cdnReachable ? r.speed_kbps : 0;
    } catch {
      cdnReachable = false;
    }
    let cdnNodeSpeedKbps = 0;
    if (node?.url) {
      try {
        const r = await invoke<{ reachable: boolean; speed_kbps: number }>('test_network_speed', {
          url: this.cdnUrl(node.url),
          timeoutMs: SPEED_TEST_TIMEOUT_MS,
          sampleBytes: SAMPLE_BYTES,
        });
        cdnNodeSpeedKbps = r.reachable === true ? r.speed_kbps : 0;
      } catch {
        cdnNodeSpeedKbps = 0;
      }
    }
    return { cdnReachable, cdnSpeedKbps, cdnNodeSpeedKbps };
  }

  // Whether the CDN comes first for the Node.js archive, and for the platform.
  private prefersCdnNode(): boolean {
    const n = this.state.networkTest;
    return !!n && n.cdnReachable && cdnFaster(n.freeBestNodeKbps, n.cdnNodeSpeedKbps);
  }

  private prefersCdnSnapshot(): boolean {
    const n = this.state.networkTest;
    return !!n && n.cdnReachable && cdnFaster(n.freeBestNpmKbps, n.cdnSpeedKbps);
  }

  private nodeNeeded(): boolean {
    return this.state.dependencies.node?.meets_requirement !== true;
  }

  // The archive the manifest names for this platform, else the usual name.
  private nodeArchive(version: string) {
    const pkg = manifestPackage(this.state.manifest, 'node', this.platformKey);
    const name = pkg?.url ? pkg.url.split('/').pop()! : nodeArchiveName(version, this.platformKey);
    return { pkg, name, kind: archiveKind(name) };
  }

  private downloadsPath(version: string, kind: string) {
    return `${withoutTrailingSlash(this.state.installPath)}/downloads/node-v${version}.${kind}`;
  }

  // ---- step 2 --------------------------------------------------------------

  private failStep2(): 'failed' {
    this.stepFailed(2);
    return 'failed';
  }

  private async download(generation: number): Promise<'completed' | 'failed'> {
    const began = this.now();
    this.setStep(2, 'running', { byteBase: { completedBytes: 0, currentFileSize: 0, totalBytes: 1 }, downloadProgress: 0 });
    this.userLog('info', 'deploy.download_downloading');
    let routes: Routes | null;
    try {
      routes = await selectRoutes(this.routeRun());
    } catch (e) {
      this.check(generation);
      this.deployLog(`❌ 分层源择优失败: ${errorText(e)}`);
      return this.failStep2();
    }
    this.check(generation);
    if (!routes) return this.failStep2();
    this.set({ routes });

    if (this.nodeNeeded() && useAppStore.getState().platform) {
      this.set({ subStepKey: 'deploy.download_node_selected' });
      const version = manifestVersion(this.state.manifest, 'node');
      if (!version) {
        this.deployLog('❌ 分层部署缺少 manifest.node.version，无法确定要安装的 Node 版本');
        return this.failStep2();
      }
      const ok = await this.downloadNode(generation, version, routes);
      if (!ok) return this.failStep2();
    } else {
      this.deployLog(t('deploy.log_node_installed_skip'));
    }
    this.stepDone(2, { subStepKey: 'deploy.download_done' });
    this.userLog('success', 'deploy.download_all_done');
    this.deployLog(`⏱️ [步骤2 下载] 总耗时: ${this.elapsed(began)}s`);
    return 'completed';
  }

  private async downloadNode(generation: number, version: string, routes: Routes): Promise<boolean> {
    const { pkg, name, kind } = this.nodeArchive(version);
    const destPath = this.downloadsPath(version, kind);
    const cdnAddress = pkg?.url ? this.cdnUrl(pkg.url) : undefined;
    const cdnReachable = this.state.networkTest?.cdnReachable === true;

    const useCdn = () => {
      const size = typeof pkg?.size === 'number' && pkg.size > 0 ? pkg.size : UNKNOWN_NODE_ARCHIVE_SIZE;
      this.set({ subStepKey: 'deploy.download_node_cdn', nodeFromCdn: true, byteBase: { completedBytes: 0, currentFileSize: size, totalBytes: size }, downloadProgress: 0 });
      this.report('DEPLOY_SRC_NODE_CDN', 'deploy_source_selected', { source_type: 'node', source_key: 'cdn' });
      return { url: cdnAddress!, sha256: pkg?.sha256 || undefined, cdn: true };
    };
    const useMirror = async () => {
      this.set({ nodeFromCdn: false, byteBase: { completedBytes: 0, currentFileSize: UNKNOWN_NODE_ARCHIVE_SIZE, totalBytes: UNKNOWN_NODE_ARCHIVE_SIZE } });
      const sha256 = pkg?.sha256 || (await mirrorDigest(routes.node.url, version, name));
      return { url: `${withoutTrailingSlash(routes.node.url)}/v${version}/${name}`, sha256, cdn: false };
    };

    let source = this.prefersCdnNode() && cdnAddress ? useCdn() : await useMirror();
    this.check(generation);
    for (let attempt = 1; attempt <= NODE_DOWNLOAD_ATTEMPTS; attempt++) {
      await invoke('reset_file_download_cancel').catch(() => {});
      this.check(generation);
      this.report('DEPLOY_NODE_DL_START');
      try {
        // An archive is installed only when its digest is known.
        if (!source.sha256) throw new Error(`缺少 SHA256 校验值，拒绝下载: ${name}`);
        await invoke('download_to_file', { url: source.url, destPath, sha256: source.sha256, step: 2 });
        this.check(generation);
        this.report('DEPLOY_NODE_DL_DONE');
        return true;
      } catch (e) {
        this.check(generation);
        this.report('DEPLOY_NODE_DL_FAIL');
        if (attempt === 1 && !source.cdn && cdnReachable && cdnAddress) {
          this.deployLog(`⚠️ Node.js 下载失败，切换高速通道重试: ${errorText(e)}`);
          source = useCdn();
          continue;
        }
        this.deployLog(`❌ 分层源 Node.js 下载失败: ${errorText(e)}`);
        return false;
      }
    }
    return false;
  }

  // ---- step 3 --------------------------------------------------------------

  private installFailed(reportFail: boolean, stage: 'extract' | 'npm', error: string): false {
    this.stepFailed(3);
    if (reportFail) this.report('DEPLOY_INSTALL_FAIL', 'deploy_install', { stage, status: 'fail', error });
    return false;
  }

  private async install(generation: number): Promise<boolean> {
    const began = this.now();
    this.setStep(3, 'running', { subStepKey: 'deploy.install_in_progress', extractPercent: 0 });
    this.userLog('info', 'deploy.install_in_progress_log');
    this.report('DEPLOY_INSTALL_START');
    const install = withoutTrailingSlash(this.state.installPath);

    if (this.nodeNeeded()) {
      this.set({ subStepKey: 'deploy.install_node_extracting' });
      const version = manifestVersion(this.state.manifest, 'node');
      if (!version) {
        this.deployLog('❌ 分层部署缺少 manifest.node.version，无法确定要安装的 Node.js 版本');
        return this.installFailed(true, 'extract', 'missing node version');
      }
      const nodeBegan = this.now();
      analytics.track('deploy_install', { stage: 'extract', status: 'start' });
      let reply: { success?: boolean; path?: string; error?: string | null };
      try {
        reply = await invoke('silent_install_node', {
          archivePath: this.downloadsPath(version, this.nodeArchive(version).kind),
          installDir: `${install}/tools`,
        });
      } catch (e) {
        this.check(generation);
        this.deployLog(`Node.js 安装失败 (${this.elapsed(nodeBegan)}s): ${errorText(e)}`);
        return this.installFailed(true, 'extract', errorText(e));
      }
      this.check(generation);
      if (!reply?.success) {
        const error = reply?.error || '未知错误';
        this.deployLog(`Node.js 安装失败 (${this.elapsed(nodeBegan)}s): ${error}`);
        return this.installFailed(true, 'extract', error);
      }
      if (reply.path) this.set({ nodePath: reply.path });
      analytics.track('deploy_install', { stage: 'extract', status: 'done' });
      this.deployLog(`⏱️ [安装] Node.js 解压: ${this.elapsed(nodeBegan)}s`);
    }

    if (this.state.dependencies.tidewick?.installed === true) {
      this.deployLog(t('deploy.log_tidewick_cli_installed_skip'));
    } else if (!(await this.installPlatform(generation, install))) {
      return false;
    }

    const nodePath = this.state.nodePath;
    if (nodePath) {
      const dir = nodePath.replace(/[\\/][^\\/]*$/, '');
      try {
        await invoke('ensure_path_env', { dir });
      } catch (e) {
        this.deployLog(`PATH 自动设置跳过: ${errorText(e)}`);
      }
      this.check(generation);
    }
    this.set({ subStepKey: 'deploy.install_verifying' });
    await this.sleep(VERIFY_PAUSE_MS, generation);
    try {
      await invoke('save_install_path', { installPath: this.state.installPath });
    } catch (e) {
      this.deployLog(`保存安装路径失败: ${errorText(e)}`);
    }
    this.check(generation);
    this.stepDone(3, { subStepKey: 'deploy.install_done' });
    this.userLog('success', 'deploy.install_done');
    this.report('DEPLOY_INSTALL_DONE');
    this.deployLog(`⏱️ [步骤3 安装] 总耗时: ${this.elapsed(began)}s`);
    return true;
  }

  private async installPlatform(generation: number, install: string): Promise<boolean> {
    const prefix = `${install}/tools/tidewick`;
    const manifest = this.state.manifest;
    if (this.prefersCdnSnapshot() && manifest?.tidewick_with_deps) {
      if (await this.snapshotInstall(generation)) return true;
    }
    this.set({ subStepKey: 'deploy.install_tidewick_via_npm' });
    const version = manifestVersion(manifest, 'tidewick_with_deps');
    if (!version) {
      this.deployLog('❌ 分层部署缺少 manifest.tidewick_with_deps.version，无法确定要安装的 Tidewick 版本');
      return this.installFailed(true, 'npm', 'missing platform version');
    }
    const registry = this.state.routes?.npm.url;
    if (!registry) {
      this.deployLog('❌ 缺少 npm 择优结果，无法通过 npm 安装 Tidewick');
      return this.installFailed(true, 'npm', 'missing npm route');
    }
    const eventId = this.state.routes?.npm.eventId;
    this.report('DEPLOY_SRC_TIDEWICK_NPM', 'deploy_source_selected', { source_type: 'tidewick', source_key: 'npm', event_id: eventId });
    this.set({ npmProgress: { stage: 'resolving', installedCount: 0, currentPackage: null, message: '' } });
    await invoke('reset_npm_install_cancel').catch(() => {});
    this.check(generation);
    const began = this.now();
    this.npmStartedAt = began;
    this.npmStartReported = false;
    analytics.track('deploy_install', { stage: 'npm', status: 'start' });
    let failure: string | null = null;
    try {
      const reply = await invoke<{ success?: boolean; path?: string; error?: string | null }>('install_tidewick_via_npm_progress', {
        installDir: prefix,
        nodePath: this.state.nodePath ?? '',
        version,
        registry,
      });
      if (reply?.success) {
        if (reply.path) this.set({ tidewickPath: reply.path });
      } else {
        failure = reply?.error || '未知错误';
      }
    } catch (e) {
      failure = errorText(e);
    }
    this.check(generation);
    const duration = this.now() - this.npmStartedAt;
    if (failure === null) {
      this.report('CN_NPM_INSTALL_DONE', 'cn_npm_install', { status: 'done', duration_ms: duration });
      analytics.track('deploy_install', { stage: 'npm', status: 'done' });
      this.deployLog(`⏱️ [安装] Tidewick (npm): ${this.elapsed(began)}s`);
      return true;
    }
    const cancelled = failure.includes('cancelled');
    const tail = failure.slice(-2000);
    this.report('CN_NPM_INSTALL_FAIL', 'cn_npm_install', { status: cancelled ? 'cancelled' : 'fail', duration_ms: duration, error: tail });
    this.report('CN_NPM_FAIL_TAIL', 'cn_npm_fail_tail', { error_tail: tail, stage: this.state.npmProgress?.stage ?? '' });
    analytics.track('deploy_install', { stage: 'npm', status: cancelled ? 'cancelled' : 'fail', error: failure });
    if (this.state.networkTest?.cdnReachable === true) {
      if (await this.snapshotInstall(generation)) return true;
      return this.installFailed(false, 'npm', failure);
    }
    this.deployLog(`${cancelled ? 'Tidewick npm 安装已取消' : 'Tidewick npm 安装失败'} (${this.elapsed(began)}s): ${failure}`);
    return this.installFailed(true, 'npm', failure);
  }

  private async snapshotInstall(generation: number): Promise<boolean> {
    const manifest = this.state.manifest;
    if (!manifest) {
      this.deployLog('❌ CDN 预置快照安装需要 manifest，但当前未加载，无法切换');
      return false;
    }
    const began = this.now();
    this.report('DEPLOY_SRC_TIDEWICK_CDN_SNAPSHOT', 'deploy_source_selected', {
      source_type: 'tidewick',
      source_key: 'cdn_snapshot',
      event_id: 241,
    });
    this.set({ snapshotProgress: { stage: 'verifying', extractedBytes: 0, totalBytes: 0, percent: 0, message: '正在准备安装...' } });
    try {
      const reply = await invoke<{ success?: boolean; path?: string; error?: string | null }>('install_member_deps_snapshot', {
        manifestJson: JSON.stringify(manifest),
        installDir: this.state.installPath,
      });
      this.check(generation);
      if (reply?.success && reply.path) {
        this.set({ tidewickPath: reply.path });
        if (isTieredDeployEnabled())
          this.report('CN_SNAPSHOT_INSTALL_DONE', 'cn_snapshot_install_done', { duration_ms: this.now() - began });
        return true;
      }
      this.deployLog(`❌ CDN 预置快照安装失败 (${this.elapsed(began)}s): ${reply?.error || '未知错误'}`);
      return false;
    } catch (e) {
      this.check(generation);
      this.deployLog(`❌ CDN 预置快照安装异常 (${this.elapsed(began)}s): ${errorText(e)}`);
      return false;
    }
  }

  // ---- step 4 --------------------------------------------------------------

  private configBegan = 0;

  private async enterConfig(generation: number) {
    this.configBegan = this.now();
    this.setStep(4, 'running', { subStepKey: 'deploy.config_waiting' });
    this.userLog('info', 'deploy.config_waiting_log');
    const app = useAppStore.getState();
    let port = DEFAULT_GATEWAY_PORT;
    try {
      const p = await invoke<number>('get_config_gateway_port');
      if (typeof p === 'number' && p > 0) port = p;
    } catch {
      port = DEFAULT_GATEWAY_PORT;
    }
    this.check(generation);
    app.updateTidewickConfig({ gatewayPort: port });
    try {
      const check = await invoke<{ available: boolean; suggested_port: number }>('check_port_available', { port });
      this.check(generation);
      this.set({ portCheck: check });
      app.updateTidewickConfig({ gatewayPort: check.suggested_port });
    } catch (e) {
      if (e instanceof Stopped) throw e;
      this.set({ portCheck: { available: true, suggested_port: port } });
    }
    this.deps.onConfigStep?.();
  }

  // The configuration form has written what it could: on to the health check.
  configDone(): void {
    const s = this.state;
    if (s.state !== 'running' || s.currentStep !== 4) return;
    this.stepDone(4);
    this.deployLog(`⏱️ [步骤4 配置] 总耗时: ${this.elapsed(this.configBegan)}s`);
    const generation = this.generation;
    void holdRunLock(async () => {
      try {
        await this.healthCheck(generation);
      } catch (e) {
        this.runException(e);
      }
    });
  }

  setConfigSubStep(key: string) {
    this.set({ subStepKey: key });
  }

  // ---- step 5 --------------------------------------------------------------

  private tidewickBin(): string | null {
    return this.state.tidewickPath;
  }

  private async healthCheck(generation: number) {
    const health = ++this.healthGeneration;
    const alive = () => {
      this.check(generation);
      if (health !== this.healthGeneration) throw new Stopped();
    };
    const began = this.now();
    this.setStep(5, 'running', { subStepKey: 'deploy.health_checking' });
    this.userLog('info', 'deploy.health_checking_log');
    this.report('DEPLOY_HEALTH_START', 'deploy_health_check', { status: 'start' });
    const tidewickBin = this.tidewickBin();

    let skipFix = false;
    try {
      skipFix = (await invoke<boolean>('is_skip_doctor_fix')) === true;
    } catch {
      skipFix = false;
    }
    alive();
    if (skipFix) {
      this.deployLog('⏭️ --skip-doctor-fix 已启用，跳过 doctor --fix 依赖修复（仅检查不修复）');
    } else {
      this.set({ subStepKey: 'deploy.health_doctor_fixing' });
      const fixBegan = this.now();
      try {
        await invokeWithTimeout('run_doctor_fix', undefined, 150_000);
        alive();
        this.deployLog(`doctor --fix 完成 (${this.elapsed(fixBegan)}s)`);
      } catch (e) {
        alive();
        this.deployLog(`doctor --fix 失败 (${this.elapsed(fixBegan)}s): ${errorText(e)}`);
      }
    }

    const gatewayBegan = this.now();
    this.set({ subStepKey: 'deploy.health_gateway_checking' });
    let running = false;
    try {
      const st = await invokeWithTimeout<{ running: boolean }>('check_gateway_status', { tidewickBin }, 15_000);
      running = st?.running === true;
    } catch {
      running = false;
    }
    alive();
    if (running) {
      this.deployLog(t('deploy.health_gateway_running_restarting'));
      this.set({ subStepKey: 'deploy.health_gateway_restarting' });
      try {
        await invokeWithTimeout('restart_gateway', { tidewickBin }, 45_000);
        alive();
        this.deployLog(t('deploy.health_gateway_restart_ok'));
      } catch (e) {
        alive();
        this.deployLog(t('deploy.health_gateway_restart_fail', { error: errorText(e) }));
      }
    } else {
      this.deployLog(t('deploy.health_gateway_not_running'));
      this.set({ subStepKey: 'deploy.health_gateway_starting' });
      try {
        await invokeWithTimeout('start_gateway', { tidewickBin }, 45_000);
        alive();
        this.deployLog(t('deploy.health_gateway_start_ok'));
      } catch (e) {
        alive();
        this.deployLog(t('deploy.health_gateway_start_fail', { error: errorText(e) }));
      }
    }
    let status: { running: boolean; port?: number } = { running: false };
    try {
      const st = await invokeWithTimeout<{ running: boolean; port?: number }>('check_gateway_status', { tidewickBin }, 15_000);
      status = { running: st?.running === true, port: st?.port };
    } catch {
      status = { running: false };
    }
    alive();
    const gatewaySecs = this.elapsed(gatewayBegan);

    const doctorBegan = this.now();
    this.set({ subStepKey: 'deploy.health_doctor_running' });
    let doctor: DoctorCheck[];
    try {
      const r = await invokeWithTimeout<unknown>('run_doctor', { tidewickBin }, 45_000);
      const checks = r && typeof r === 'object' && Array.isArray((r as { checks?: unknown }).checks) ? (r as { checks: DoctorCheck[] }).checks : Array.isArray(r) ? (r as DoctorCheck[]) : [];
      doctor = checks;
    } catch (e) {
      alive();
      doctor = [{ check: 'tidewick doctor', status: 'warn', message: `未能执行 (${this.elapsed(doctorBegan)}s): ${errorText(e)}` }];
    }
    alive();
    this.set({ healthResult: { ...status, doctor } });
    this.deployLog(`⏱️ [步骤5 健康检查] gateway: ${gatewaySecs}s | doctor: ${this.elapsed(doctorBegan)}s | 总耗时: ${this.elapsed(began)}s`);
    this.stepDone(5, { subStepKey: 'deploy.health_done' });
    this.userLog('success', 'deploy.health_done');
    this.report('DEPLOY_HEALTH_PASS', 'deploy_health_check', { status: 'done' });
    await this.complete(generation);
  }

  skipHealth(): void {
    const s = this.state;
    if (s.state !== 'running' || s.currentStep !== 5) return;
    this.healthGeneration++;
    this.userLog('warning', 'deploy.health_skipped');
    analytics.track('deploy_health_check', { status: 'skipped' });
    this.stepDone(5, { subStepKey: 'deploy.health_done' });
    const generation = this.generation;
    void holdRunLock(async () => {
      try {
        await this.complete(generation);
      } catch (e) {
        this.runException(e);
      }
    });
  }

  // ---- step 6 --------------------------------------------------------------

  private async complete(generation: number) {
    this.setStep(6, 'running', { subStepKey: 'deploy.completion_finalizing' });
    this.userLog('info', 'deploy.completion_finalizing_log');
    await this.sleep(FINALIZE_PAUSE_MS, generation);
    this.stepDone(6, { state: 'success', subStepKey: 'deploy.completion_success' });
    const app = useAppStore.getState();
    app.updateSystemStatus({ isRunning: true });
    this.userLog('success', 'deploy.completion_all_done');
    const total = this.now() - this.runStartedAt;
    this.deployLog(`⏱️ ━━━ 部署全流程总耗时: ${seconds(total)}s ━━━`);
    this.report('DEPLOY_COMPLETE', 'deploy_complete', {
      total_duration_ms: total,
      route_used: this.state.nodeFromCdn ? 'cdn' : 'mirror',
    });
    const platform = platformFamily(typeof app.platform?.os === 'string' ? app.platform.os : undefined);
    const cli = (status: string, error?: string) =>
      analytics.track('cli_tools', { entry: 'deploy_completion', action: 'auto_setup', status, platform, ...(error ? { error } : {}) });
    cli('start');
    try {
      await invoke('setup_shell_integration', { enable: true });
      this.userLog('success', 'deploy.shell_integration_auto');
      this.report('DEPLOY_SHELL_INTEGRATION_AUTO_DONE');
      cli('success');
    } catch (e) {
      this.userLog('warning', 'deploy.shell_integration_error');
      this.deployLog(`Shell integration failed: ${errorText(e)}`);
      this.report('SHELL_INTEGRATION_FAIL');
      cli('fail', errorText(e));
    }
  }
}

export function supportContact(): string {
  const cs = buildConfig.customerService;
  return cs.channels.includes('email') && cs.email ? cs.email : cs.qq;
}
