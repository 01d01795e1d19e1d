// The deploy wizard's fixed data and pure rules: steps, sizes and speeds as
// shown, the install path's form, the disk that holds it, and the progress
// arithmetic.

export type StepId = 1 | 2 | 3 | 4 | 5 | 6;
export type StepStatus = 'pending' | 'running' | 'success' | 'failed';
export type RunState = 'idle' | 'running' | 'failed' | 'success';
export type RowStatus = 'pending' | 'running' | 'pass' | 'warn' | 'fail';

export const STEPS: { id: StepId; nameKey: string; donePercent: number }[] = [
  { id: 1, nameKey: 'deploy.step_env_check', donePercent: 16.67 },
  { id: 2, nameKey: 'deploy.step_download', donePercent: 33.34 },
  { id: 3, nameKey: 'deploy.step_install', donePercent: 50 },
  { id: 4, nameKey: 'deploy.step_config', donePercent: 66.67 },
  { id: 5, nameKey: 'deploy.step_health_check', donePercent: 83.34 },
  { id: 6, nameKey: 'deploy.step_complete', donePercent: 100 },
];

export const STEP_WEIGHT = 16.67;
export const GIB = 1024 ** 3;
export const REQUIRED_FREE_BYTES = 2 * GIB;
export const ADVISED_MEMORY_GIB = 8;
export const INSTALL_DIR_NAME = 'kzqtidewick';
export const DEFAULT_GATEWAY_PORT = 18789;
export const UNKNOWN_NODE_ARCHIVE_SIZE = 30_000_000;
export const NODE_DOWNLOAD_ATTEMPTS = 2;

export interface Disk {
  mount_point: string;
  total_bytes: number;
  free_bytes: number;
}

export interface DiskFigures {
  total: number;
  free: number;
}

export function donePercent(step: StepId): number {
  return STEPS[step - 1].donePercent;
}

// 1024-based with one decimal: " GB" from 1 GiB, " MB" from 1 MiB, else " KB".
export function formatSize(bytes: number): string {
  if (bytes >= GIB) return `${(bytes / GIB).toFixed(1)} GB`;
  if (bytes >= 1024 ** 2) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024).toFixed(1)} KB`;
}

export function formatSpeedKbps(kbps: number): string {
  return kbps >= 1024 ? `${(kbps / 1024).toFixed(1)} MB/s` : `${Math.round(kbps)} KB/s`;
}

// Trailing separators go; the folder name is added unless it is already last.
export function normalizeInstallPath(text: string): string {
  const trimmed = text.trim();
  if (trimmed === '') return text;
  const path = trimmed.replace(/[\\/]+$/, '');
  const parts = path.split(/[\\/]/);
  if (parts[parts.length - 1] === INSTALL_DIR_NAME) return path;
  const separator = path.includes('\\') ? '\\' : '/';
  return `${path}${separator}${INSTALL_DIR_NAME}`;
}

// Whether the path lies in the mount point's folder: the mount point begins
// the path at whole folder names ("/home" holds "/home/u", not "/homework").
function mountHolds(mount: string, path: string): boolean {
  if (mount === '' || !path.startsWith(mount)) return false;
  if (path.length === mount.length || /[\\/]$/.test(mount)) return true;
  const next = path[mount.length];
  return next === '/' || next === '\\';
}

// The disk that holds the path: the longest mount point that holds it (a
// mount inside another is the more precise), else the first of the list.
export function diskForPath(path: string, disks: Disk[]): Disk | undefined {
  let best: Disk | undefined;
  for (const d of disks) {
    if (!mountHolds(d.mount_point, path)) continue;
    if (!best || d.mount_point.length > best.mount_point.length) best = d;
  }
  return best ?? disks[0];
}

export function parseDisks(text: unknown): Disk[] {
  const list: unknown = typeof text === 'string' ? JSON.parse(text) : text;
  if (!Array.isArray(list)) throw new Error('the disk list is not a list');
  return list.filter(
    (d): d is Disk =>
      d && typeof d === 'object' && typeof d.mount_point === 'string' &&
      typeof d.total_bytes === 'number' && typeof d.free_bytes === 'number',
  );
}

export interface ByteBase {
  completedBytes: number;
  currentFileSize: number;
  totalBytes: number;
}

export function downloadPercent(previous: number, base: ByteBase, percent: number): number {
  const now = ((base.completedBytes + (base.currentFileSize * percent) / 100) / base.totalBytes) * 100;
  return Math.max(previous, Math.min(now, 100));
}

export function overallFromDownload(previous: number, step: number, download: number): number {
  return Math.max(previous, Math.min((step - 1) * STEP_WEIGHT + (download / 100) * STEP_WEIGHT, 100));
}

export function overallFromExtraction(previous: number, percent: number): number {
  return Math.max(previous, Math.min(donePercent(2) + (percent / 100) * STEP_WEIGHT, donePercent(3)));
}

export function platformDetail(os: string, arch: string): string {
  const name = os === 'windows' ? 'Windows' : os === 'macos' ? 'macOS' : os;
  return `${name} (${arch === 'arm64' ? 'ARM64' : 'x64'})`;
}

// The analytics platform name of an OS name. "darwin" holds "win", so the
// Apple names are looked for first.
export function platformFamily(os: string | undefined): string {
  if (!os) return 'unknown';
  const lower = os.toLowerCase();
  if (lower.includes('mac') || lower.includes('darwin')) return 'macos';
  if (lower.includes('win')) return 'windows';
  if (lower.includes('linux')) return 'linux';
  return lower;
}

export function seconds(ms: number): string {
  return (ms / 1000).toFixed(1);
}
