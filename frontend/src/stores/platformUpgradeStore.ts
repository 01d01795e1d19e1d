// The deployed platform's upgrade: the check against the CDN manifest, the
// Node.js download, and the tiered install by the back end, with the switch
// from npm to the CDN snapshot while it runs. The dialog, the frame's
// start-up check and the dashboard share this store.
import { create } from 'zustand';
import { analytics } from '../services/analytics';
import { errorText, invoke, subscribe } from '../services/bridge';
import { cdnFaster, withoutTrailingSlash } from '../services/deploySources';
import { reportEvent } from '../services/eventReporter';
import { getSourceList } from '../services/remoteConfig';
import { logInfo } from '../services/window';
import { t } from '../texts/i18n';
import { fetchCdnManifest, getDefaultInstallPath, useAppStore } from './appStore';

export type PlatformUpgradePhase =
  | 'idle'
  | 'checking'
  | 'available'
  | 'prompt'
  | 'downloading'
  | 'installing'
  | 'success'
  | 'error';

export interface UpgradeComponent {
  name: string;
  current_version?: string | null;
  target_version: string;
  download_url: string;
  size: number;
  sha256: string;
}

interface UpdateCheckResult {
  has_update: boolean;
  components: UpgradeComponent[];
  total_download_size: number;
}

interface UpgradeResult {
  success: boolean;
  updated_components?: string[];
  error?: string | null;
}

interface PlatformUpgradeState {
  hasUpdate: boolean;
  components: UpgradeComponent[];
  totalDownloadSize: number;
  manifestJson: string;
  phase: PlatformUpgradePhase;
  downloadProgress: number;
  downloadSpeed: number;
  currentComponent: string;
  errorMessage: string;
  npmInstalling: boolean;

  checkForUpdate(): Promise<void>;
  revalidate(): Promise<void>;
  showPrompt(): void;
  startUpgrade(): Promise<void>;
  cancelDownload(): Promise<void>;
  switchToSnapshot(): Promise<void>;
  dismiss(): void;
  retry(): void;
}

const INITIAL = {
  hasUpdate: false,
  components: [] as UpgradeComponent[],
  totalDownloadSize: 0,
  manifestJson: '',
  phase: 'idle' as PlatformUpgradePhase,
  downloadProgress: 0,
  downloadSpeed: 0,
  currentComponent: '',
  errorMessage: '',
  npmInstalling: false,
};

const SAMPLE_BYTES = 1048576;
const CDN_TEST_TIMEOUT_MS = 25000;
const PLATFORM = 'tidewick';

// Whether the platform comes from the CDN snapshot rather than npm.
export function chooseCdnSnapshot(npmKbps: number, cdnKbps: number): boolean {
  return npmKbps <= 0 ? cdnKbps > 0 : cdnFaster(npmKbps, cdnKbps);
}

// Whether the manifest holds a CDN snapshot of the platform for this PC: the
// back end lists the platform without an address when it has none.
export function snapshotListed(components: UpgradeComponent[]): boolean {
  return components.some((c) => c.name === PLATFORM && c.download_url !== '');
}

// The switch from a running npm install to the CDN snapshot is offered only
// when there is a snapshot to switch to.
export function snapshotSwitchOffered(s: { phase: PlatformUpgradePhase; npmInstalling: boolean; components: UpgradeComponent[] }) {
  return s.phase === 'installing' && s.npmInstalling && snapshotListed(s.components);
}

// Node.js for Linux comes as ".tar.xz", which keeps its own name.
export function archiveExtension(url: string): string {
  if (url.endsWith('.zst')) return '.tar.zst';
  if (url.endsWith('.zip')) return '.zip';
  if (url.endsWith('.xz')) return '.tar.xz';
  return '.tar.gz';
}

const track = (params: Record<string, unknown>) => analytics.track('cli_upgrade', params);
const log = (line: string) => void logInfo(`[cli-upgrade] ${line}`).catch(() => {});

const MIGRATION_REPORTS: Record<string, Parameters<typeof reportEvent>[0]> = {
  attempt: 'CN_MIGRATION_ATTEMPT',
  completed: 'CN_MIGRATION_DONE',
  failed: 'CN_MIGRATION_FAIL',
  skipped: 'CN_MIGRATION_SKIP',
  not_needed: 'CN_MIGRATION_SKIP',
  anomaly: 'CN_MIGRATION_ANOMALY',
};

// The progress listener of the running download; one at a time.
let stopProgress: (() => void) | null = null;
function dropProgress() {
  stopProgress?.();
  stopProgress = null;
}

async function npmRoute(installDir: string, targetVersion: string | undefined) {
  const candidates = getSourceList('npm').map((c) => ({
    ...c,
    ...(targetVersion ? { sampleUrl: `${withoutTrailingSlash(c.url)}/tidewick/-/tidewick-${targetVersion}.tgz` } : {}),
  }));
  if (candidates.length === 0) return { registry: null, speed: 0 };
  try {
    const chosen = await invoke<{ url: string; speedKbps: number }>('select_best_deploy_source', {
      sourceType: 'npm',
      candidates,
      npmrcPath: `${installDir}/tools/tidewick/.npmrc`,
      sampleBytes: SAMPLE_BYTES,
    });
    return { registry: chosen.url, speed: chosen.speedKbps };
  } catch (e) {
    log(`npm 源择优失败: ${errorText(e)}`);
    return { registry: null, speed: 0 };
  }
}

async function cdnSpeed(url: string | undefined): Promise<number> {
  if (!url) return 0;
  try {
    const r = await invoke<{ reachable: boolean; speed_kbps: number }>('test_network_speed', {
      url,
      timeoutMs: CDN_TEST_TIMEOUT_MS,
      sampleBytes: SAMPLE_BYTES,
    });
    return r.reachable ? r.speed_kbps : 0;
  } catch {
    return 0;
  }
}

function listenToMigration(): () => void {
  let legacySeen = false;
  return subscribe<{ outcome: string; detail?: unknown }>('cn:migration-event', ({ outcome, detail }) => {
    const code = MIGRATION_REPORTS[outcome];
    if (!code) return;
    reportEvent(code);
    if (outcome === 'attempt' && !legacySeen) {
      legacySeen = true;
      reportEvent('CN_LEGACY_LAYOUT_DETECTED');
      analytics.track('cn_legacy_layout_detected', { detail });
    }
    analytics.track('cn_layout_migration', { outcome: code === 'CN_MIGRATION_SKIP' ? 'skipped' : outcome, detail });
  });
}

function reportFailure(error: string) {
  reportEvent('CN_CLI_UPGRADE_TIERED_FAIL');
  reportEvent('CLI_UPGRADE_FAIL');
  track({ action: 'fail', error });
}

export const usePlatformUpgradeStore = create<PlatformUpgradeState>()((set, get) => ({
  ...INITIAL,

  async checkForUpdate() {
    const phase = get().phase;
    if (phase !== 'idle' && phase !== 'error') return;
    const deployed = await invoke<boolean>('is_tidewick_deployed').catch(() => true);
    if (deployed === false) {
      set({ phase: 'idle', hasUpdate: false });
      return;
    }
    set({ phase: 'checking' });
    try {
      const manifestJson = await fetchCdnManifest();
      const r = await invoke<UpdateCheckResult>('check_cli_update', { manifestJson });
      if (r?.has_update) {
        set({
          hasUpdate: true,
          components: r.components,
          totalDownloadSize: r.total_download_size,
          manifestJson,
          phase: 'available',
        });
        return;
      }
    } catch (e) {
      console.error('[cli-upgrade] 检查更新失败:', errorText(e));
    }
    set({ phase: 'idle', hasUpdate: false });
  },

  async revalidate() {
    const { phase, manifestJson } = get();
    if (phase !== 'available' || !manifestJson) return;
    try {
      const r = await invoke<UpdateCheckResult>('check_cli_update', { manifestJson });
      if (get().phase !== 'available') return;
      if (r?.has_update) set({ components: r.components, totalDownloadSize: r.total_download_size });
      else set({ ...INITIAL });
    } catch {
      // Keep what the last check found.
    }
  },

  showPrompt() {
    if (get().hasUpdate) set({ phase: 'prompt' });
  },

  async startUpgrade() {
    const { components, totalDownloadSize, manifestJson } = get();
    if (components.length === 0) return;
    log(`开始升级: ${components.map((c) => `${c.name} ${c.current_version ?? '-'} -> ${c.target_version}`).join(', ')}`);
    dropProgress();
    await invoke('reset_file_download_cancel').catch(() => {});
    set({ phase: 'downloading', downloadProgress: 0, downloadSpeed: 0, errorMessage: '' });
    reportEvent('CLI_UPGRADE_START');
    track({ action: 'start', components: components.map((c) => c.name).join(','), total_size: totalDownloadSize });
    stopProgress = subscribe<{ percent: number; speed_kbps: number }>('deploy:progress', (p) => {
      set({ downloadProgress: p.percent, downloadSpeed: p.speed_kbps });
    });
    let stopMigration: (() => void) | null = null;
    try {
      const installDir = await getDefaultInstallPath();
      const windows = useAppStore.getState().platform?.os === 'windows';
      const downloads = `${installDir}${windows ? '\\downloads' : '/downloads'}`;
      const archives: Record<string, string> = {};
      for (const [index, c] of components.entries()) {
        if (c.name !== 'node') continue;
        set({ currentComponent: c.name, downloadProgress: 0 });
        const destPath = `${downloads}/${c.name}-${c.target_version}${archiveExtension(c.download_url)}`;
        const r = await invoke<{ success: boolean; path: string; verified: boolean }>('download_to_file', {
          url: c.download_url,
          destPath,
          sha256: c.sha256,
          step: 10 + index,
        });
        if (!r?.success || !r.verified) throw new Error(t('cli_upgrade.download_failed', { component: c.name }));
        archives[c.name] = r.path || destPath;
      }
      dropProgress();
      set({ phase: 'installing', downloadProgress: 100 });
      stopMigration = listenToMigration();

      const platform = components.find((c) => c.name === PLATFORM);
      const route = await npmRoute(installDir, platform?.target_version);
      const cdn = await cdnSpeed(platform?.download_url);
      const useCdnSnapshot = chooseCdnSnapshot(route.speed, cdn);
      const node = components.find((c) => c.name === 'node');
      const nodeArchive = archives.node ?? null;
      set({ npmInstalling: !useCdnSnapshot });
      let reply: UpgradeResult;
      try {
        reply = await invoke<UpgradeResult>('install_cli_upgrade_tiered', {
          manifestJson,
          installDir,
          nodeArchive,
          targetNodeVersion: nodeArchive && node ? node.target_version : null,
          registry: route.registry,
          useCdnSnapshot,
          snapshotArchive: null,
        });
      } finally {
        stopMigration();
        stopMigration = null;
        set({ npmInstalling: false });
      }
      if (reply?.success) {
        set({ phase: 'success', currentComponent: '' });
        reportEvent('CN_CLI_UPGRADE_TIERED_SUCCESS');
        reportEvent('CLI_UPGRADE_SUCCESS');
        track({ action: 'success', components: (reply.updated_components ?? []).join(',') });
        return;
      }
      const error = reply?.error ?? '';
      if (error.includes('取消') || error.toLowerCase().includes('cancel')) {
        set({ phase: 'available' });
        track({ action: 'cancel_install' });
        return;
      }
      set({ phase: 'error', errorMessage: error || t('cli_upgrade.upgrade_failed_generic') });
      reportFailure(error);
    } catch (e) {
      dropProgress();
      stopMigration?.();
      const text = errorText(e);
      if (text === 'cancelled') {
        // Both the cancel button and the cancel command end here: not an error.
        if (get().phase === 'downloading' || get().phase === 'installing')
          set({ phase: 'available', downloadProgress: 0, downloadSpeed: 0, currentComponent: '' });
        return;
      }
      const component = get().currentComponent;
      set({
        phase: 'error',
        errorMessage: component ? t('cli_upgrade.component_error', { error: text, component }) : text,
      });
      reportFailure(text);
    }
  },

  async cancelDownload() {
    if (get().phase !== 'downloading') return;
    await invoke('cancel_file_download').catch(() => {});
    dropProgress();
    set({ phase: 'available', downloadProgress: 0, downloadSpeed: 0, currentComponent: '' });
    reportEvent('CLI_UPGRADE_CANCEL');
    track({ action: 'cancel' });
  },

  async switchToSnapshot() {
    if (!snapshotSwitchOffered(get())) return;
    set({ npmInstalling: false });
    log('用户选择切换到 CDN 快照安装');
    await invoke('request_upgrade_snapshot_switch').catch((e) =>
      console.error('[cli-upgrade] 切换到 CDN 快照失败:', errorText(e)),
    );
    await invoke('cancel_npm_install').catch(() => {});
  },

  dismiss() {
    const phase = get().phase;
    if (phase === 'success') set({ phase: 'idle', hasUpdate: false, components: [], errorMessage: '' });
    else if (phase === 'prompt' || phase === 'error') set({ phase: 'available', errorMessage: '' });
  },

  retry() {
    set({ phase: 'prompt', errorMessage: '', downloadProgress: 0 });
  },
}));
