// The program's own update: the check against the update-information
// service, the download with its progress, and the hand-over to the setup
// program. The dialog and the pages that start a check share this store.
import { toast } from 'sonner';
import { create } from 'zustand';
import { buildConfig } from '../config/buildConfig';
import { analytics } from '../services/analytics';
import { errorText, invoke, subscribe } from '../services/bridge';
import { reportEvent } from '../services/eventReporter';
import { readText, StorageKeys, writeText } from '../services/storage';
import { t } from '../texts/i18n';

export type SelfUpdatePhase =
  | 'idle'
  | 'checking'
  | 'prompt'
  | 'downloading'
  | 'verifying'
  | 'installing'
  | 'error'
  | 'skipped';

interface VinfoData {
  Version_number: string;
  Version_description?: string;
  Pubdate?: string;
  Download_url?: string;
  Download_silent_url?: string;
  File_size_int?: number;
  available?: number;
  md5?: string;
}

interface VinfoRawResponse {
  status: number;
  data?: VinfoData | null;
}

interface UpdateProgress {
  downloaded: number;
  total: number;
  percent: number;
  speed_kbps: number;
}

interface SelfUpdateState {
  hasUpdate: boolean;
  remoteVersion: string;
  localVersion: string;
  releaseNotes: string;
  releaseDate: string;
  packageUrl: string;
  packageSize: number;
  packageMd5: string;
  upgradePhase: SelfUpdatePhase;
  downloadProgress: number;
  downloadedBytes: number;
  totalBytes: number;
  downloadSpeed: number;
  errorMessage: string;

  checkForUpdate(manual: boolean): Promise<void>;
  skipUpgrade(): void;
  skipVersion(): void;
  retryUpgrade(): void;
  cancelUpgrade(): Promise<void>;
  startUpgrade(): Promise<void>;
}

export const VERIFYING_MS = 800;
export const INSTALLING_MS = 1500;

// The rejection codes of the update commands and the texts they show.
const ERROR_KEYS: Record<string, string> = {
  NETWORK: 'upgrade.error.network',
  IO_ERROR: 'upgrade.error.io',
  HASH_MISMATCH: 'upgrade.error.hash_mismatch',
  INSTALLER_NOT_FOUND: 'upgrade.error.installer_not_found',
  USER_CANCELLED: 'upgrade.error.user_cancelled',
  'INSTALL_FAILED:TCC_PROTECTED': 'upgrade.error.tcc_protected',
  'INSTALL_FAILED:EXTRACT_INCOMPLETE': 'upgrade.error.extract_incomplete',
  'INSTALL_FAILED:TEMP_DIR_MISSING': 'upgrade.error.temp_dir_missing',
  'INSTALL_FAILED:UNKNOWN': 'upgrade.error.unknown',
  VINFO_NOT_CONFIGURED: 'upgrade.error.vinfo_not_configured',
  INVALID_RESPONSE: 'upgrade.error.invalid_response',
  OTHER: 'upgrade.error.unknown',
};

export function updateErrorKey(code: string): string {
  if (Object.prototype.hasOwnProperty.call(ERROR_KEYS, code)) return ERROR_KEYS[code];
  if (code.startsWith('INSTALL_FAILED:')) return 'upgrade.error.install_generic';
  return 'common.unknown_error';
}

// The setup program is saved under a plain name inside the back end's own
// temporary folder: whatever the address ends with is cut down to one file
// name, so it can never point into another folder.
export function packageFileName(url: string): string {
  const path = url.split(/[?#]/, 1)[0];
  const last = path.split('/').pop() ?? '';
  const name = (last.split('\\').pop() ?? '').replace(/[\u0000-\u001f\u007f:*?"<>|]/g, '');
  return name === '' || /^\.+$/.test(name) ? 'update-package' : name;
}

const INITIAL = {
  hasUpdate: false,
  remoteVersion: '',
  localVersion: '',
  releaseNotes: '',
  releaseDate: '',
  packageUrl: '',
  packageSize: 0,
  packageMd5: '',
  upgradePhase: 'idle' as SelfUpdatePhase,
  downloadProgress: 0,
  downloadedBytes: 0,
  totalBytes: 0,
  downloadSpeed: 0,
  errorMessage: '',
};

const track = (params: Record<string, unknown>) => analytics.track('app_upgrade', params);
const pause = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

// Each download gets a number; a cancel moves it on, so the cancelled
// download's late answer is recognised and ignored.
let downloadRun = 0;

export const useSelfUpdateStore = create<SelfUpdateState>()((set, get) => ({
  ...INITIAL,

  async checkForUpdate(manual) {
    const phase = get().upgradePhase;
    if (!(phase === 'idle' || (manual && phase === 'skipped'))) return;
    set({ upgradePhase: 'checking' });
    const noUpdate = () => set({ upgradePhase: 'idle', hasUpdate: false });
    try {
      const [version, platformKey, unionId, pcid] = await Promise.all([
        invoke<string>('get_app_version'),
        invoke<string>('get_platform_key'),
        invoke<number>('get_union_id_cmd').catch(() => buildConfig.ids.defaultUnionId),
        invoke<string>('generate_pcid').catch(() => ''),
      ]);
      set({ localVersion: version });
      if (!manual && readText(StorageKeys.autoUpdate) === '0') return noUpdate();
      const lang = readText(StorageKeys.language) ?? buildConfig.i18n.defaultLanguage;
      const productKey = buildConfig.api.vinfoProductKeys[platformKey];
      if (!productKey) {
        if (manual) toast.info(t('upgrade.platform_not_supported'));
        return noUpdate();
      }
      const reply = await invoke<VinfoRawResponse>('check_update_vinfo', {
        s: productKey,
        v: version,
        a: buildConfig.ids.appId,
        u: unionId,
        p: pcid,
        lang,
      });
      const data = reply?.status === 1 ? reply.data : null;
      const newer = data ? (await invoke<number>('compare_versions', { a: data.Version_number, b: version })) > 0 : false;
      if (!data || !newer) {
        if (manual) toast.success(t('upgrade.already_latest'));
        return noUpdate();
      }
      if (!manual && data.Version_number === readText(StorageKeys.skippedVersion)) return noUpdate();
      set({
        hasUpdate: true,
        remoteVersion: data.Version_number,
        releaseNotes: data.Version_description ?? '',
        releaseDate: data.Pubdate ?? '',
        packageUrl: data.Download_silent_url ?? '',
        packageSize: data.File_size_int ?? 0,
        packageMd5: data.md5 ?? '',
      });
      if (manual || data.available === 1) {
        set({ upgradePhase: 'prompt' });
        track({ status: 'found', from_version: version, to_version: data.Version_number });
      } else {
        set({ upgradePhase: 'idle' });
      }
    } catch (e) {
      console.error('[App] 检查更新失败:', errorText(e));
      if (manual) toast.error(t('upgrade.check_failed'));
      noUpdate();
    }
  },

  skipUpgrade() {
    reportEvent('UPGRADE_SKIP');
    track({ status: 'skip' });
    set({ upgradePhase: 'skipped' });
  },

  skipVersion() {
    writeText(StorageKeys.skippedVersion, get().remoteVersion);
    reportEvent('UPGRADE_SKIP_VERSION');
    track({ status: 'skip_version' });
    set({ upgradePhase: 'skipped' });
  },

  retryUpgrade() {
    set({ upgradePhase: 'prompt', errorMessage: '', downloadProgress: 0, downloadedBytes: 0 });
  },

  async cancelUpgrade() {
    downloadRun++;
    await invoke('cancel_download').catch(() => {});
    set({ upgradePhase: 'prompt', downloadProgress: 0, downloadedBytes: 0, downloadSpeed: 0, errorMessage: '' });
  },

  async startUpgrade() {
    const { packageUrl, packageSize, packageMd5 } = get();
    if (!packageUrl) {
      set({ upgradePhase: 'error', errorMessage: t('upgrade.package_url_empty') });
      return;
    }
    const run = ++downloadRun;
    const current = () => run === downloadRun;
    set({ upgradePhase: 'downloading', downloadProgress: 0, downloadedBytes: 0, totalBytes: packageSize });
    track({ status: 'downloading' });
    const stop = subscribe<UpdateProgress>('update-progress', (p) => {
      if (!current()) return;
      set({
        downloadProgress: p.percent,
        downloadedBytes: p.downloaded,
        totalBytes: p.total,
        downloadSpeed: p.speed_kbps,
      });
    });
    try {
      const folder = await invoke<string>('get_temp_dir');
      const savePath = `${folder}/${packageFileName(packageUrl)}`;
      await invoke('download_update', { url: packageUrl, savePath, expectedMd5: packageMd5 });
      if (!current()) return;
      set({ upgradePhase: 'verifying' });
      await pause(VERIFYING_MS);
      if (!current()) return;
      set({ upgradePhase: 'installing' });
      track({ status: 'done' });
      await pause(INSTALLING_MS);
      if (!current()) return;
      await invoke('install_update', { filePath: savePath });
    } catch (e) {
      if (!current()) return;
      const code = errorText(e);
      track({ status: 'fail', error: code });
      set({ upgradePhase: 'error', errorMessage: t(updateErrorKey(code)) });
    } finally {
      stop();
    }
  },
}));
