// Identity, device and deployment state shared by the pages, the cached CDN
// manifest and the default paths.
import { create } from 'zustand';
import { buildConfig } from '../config/buildConfig';
import { getManifestUrl } from '../config/configAddresses';
import { invoke } from '../services/bridge';
import { logInfo } from '../services/window';
import { isTimedCache, readJson, StorageKeys, writeJson, type TimedCache } from '../services/storage';
import * as account from './accountSession';
import type { LogLevel } from './userLog';

export type { AppState } from './accountSession';
export type { LogLevel } from './userLog';

export interface LogEntry {
  level: LogLevel;
  message: string;
  id: string;
  timestamp: string;
}

export interface PlatformInfo {
  os: string;
  [field: string]: unknown;
}

export interface DeploymentConfig {
  installPath: string;
  tidewickWorkDir: string;
  port: number;
  logLevel: string;
  customSettings: Record<string, unknown>;
}

export interface DeploymentStatus {
  step: number;
  status: string;
  progress: number;
  message: string;
}

export interface SystemStatus {
  cpu: number;
  memory: number;
  disk: number;
  isRunning: boolean;
}

export interface TidewickConfig {
  authChoice: string;
  apiKey: string;
  customBaseUrl: string;
  customModelId: string;
  customCompatibility: string;
  workspacePath: string;
  gatewayPort: number;
  installDaemon: boolean;
  shellIntegration: boolean;
}

interface AppStoreState extends account.AccountFields {
  showLoginDialog: boolean;

  deploymentConfig: DeploymentConfig;
  deploymentStatus: DeploymentStatus;
  systemStatus: SystemStatus;
  platform: PlatformInfo | null;
  networkTest: unknown;
  tidewickConfig: TidewickConfig;
  dependencies: Record<string, unknown>;

  logs: LogEntry[];
  deployLogs: string[];

  initDevice(): Promise<void>;
  openLoginPage(): Promise<void>;
  handleLoginSuccess(userToken: string, expireTime: number): Promise<void>;
  logout(): Promise<void>;
  isTokenExpired(): boolean;
  setShowLoginDialog(show: boolean): void;

  updateDeploymentConfig(patch: Partial<DeploymentConfig>): void;
  updateDeploymentStatus(patch: Partial<DeploymentStatus>): void;
  updateSystemStatus(patch: Partial<SystemStatus>): void;
  setPlatform(platform: PlatformInfo | null): void;
  setNetworkTest(result: unknown): void;
  updateTidewickConfig(patch: Partial<TidewickConfig>): void;
  setDependency(name: string, status: unknown): void;

  addLog(entry: { level: LogLevel; message: string }): void;
  clearLogs(): void;
  addDeployLog(text: string): void;
  clearDeployLogs(): void;
}

const LOGS_KEPT = 1000;
const DEPLOY_LOGS_KEPT = 500;
const QUIET_LOG_PATTERNS = ['设备注册成功', '登录成功，正在获取', '已打开登录窗口'];

function logId(): string {
  const random = Array.from({ length: 7 }, () => Math.floor(Math.random() * 36).toString(36));
  return `${Date.now()}-${random.join('')}`;
}

function clockTime(d: Date): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

export const useAppStore = create<AppStoreState>()((set, get) => ({
  pcid: '',
  serverDeviceId: 0,
  userToken: '',
  tokenExpireTime: 0,
  memberId: 0,
  username: '',
  usericon: '',
  loginWay: 0,
  isLoggedIn: false,
  userEmail: null,
  appStateMachine: 'INIT',
  showLoginDialog: false,

  deploymentConfig: { installPath: '', tidewickWorkDir: '', port: 8080, logLevel: 'info', customSettings: {} },
  deploymentStatus: { step: 0, status: 'idle', progress: 0, message: '等待开始部署' },
  systemStatus: { cpu: 0, memory: 0, disk: 0, isRunning: false },
  platform: null,
  networkTest: null,
  tidewickConfig: {
    authChoice: 'skip',
    apiKey: '',
    customBaseUrl: '',
    customModelId: '',
    customCompatibility: 'openai',
    workspacePath: '~/.tidewick/workspace',
    gatewayPort: 18789,
    installDaemon: true,
    shellIntegration: true,
  },
  dependencies: {},

  logs: [],
  deployLogs: [],

  initDevice: () => account.initDevice(accountStore()),
  openLoginPage: () => account.openLoginPage(accountStore()),
  handleLoginSuccess: (userToken: string, expireTime: number) =>
    account.handleLoginSuccess(accountStore(), userToken, expireTime),
  logout: () => account.logout(accountStore()),
  isTokenExpired() {
    const { tokenExpireTime } = get();
    return tokenExpireTime <= Math.floor(Date.now() / 1000);
  },
  setShowLoginDialog(show) {
    set({ showLoginDialog: show });
  },

  updateDeploymentConfig(patch) {
    set((s) => ({ deploymentConfig: { ...s.deploymentConfig, ...patch } }));
  },
  updateDeploymentStatus(patch) {
    set((s) => ({ deploymentStatus: { ...s.deploymentStatus, ...patch } }));
  },
  updateSystemStatus(patch) {
    set((s) => ({ systemStatus: { ...s.systemStatus, ...patch } }));
  },
  setPlatform(platform) {
    set({ platform });
  },
  setNetworkTest(networkTest) {
    set({ networkTest });
  },
  updateTidewickConfig(patch) {
    set((s) => ({ tidewickConfig: { ...s.tidewickConfig, ...patch } }));
  },
  setDependency(name, status) {
    set((s) => ({ dependencies: { ...s.dependencies, [name]: status } }));
  },

  addLog({ level, message }) {
    if (QUIET_LOG_PATTERNS.some((p) => message.includes(p))) return;
    const entry: LogEntry = { level, message, id: logId(), timestamp: new Date().toLocaleString() };
    set((s) => ({ logs: [entry, ...s.logs].slice(0, LOGS_KEPT) }));
  },
  clearLogs() {
    set({ logs: [] });
  },
  addDeployLog(text) {
    const line = `[${clockTime(new Date())}] ${text}`;
    logInfo(`[deploy] ${line}`).catch(() => {});
    set((s) => ({ deployLogs: [...s.deployLogs, line].slice(-DEPLOY_LOGS_KEPT) }));
  },
  clearDeployLogs() {
    set({ deployLogs: [] });
  },
}));

// The account operations see the store through this narrow view.
function accountStore(): account.AccountStore {
  return { get: () => useAppStore.getState(), set: (patch) => useAppStore.setState(patch) };
}

export const CDN_BASE_URL = buildConfig.api.cdnBaseUrl;

export const CUSTOMER_SERVICE = {
  qq: buildConfig.customerService.qq,
  qqLink: buildConfig.customerService.qqUrl,
  wechatQrImage: '/assets/weixin-qr.png',
  wechatLink: buildConfig.customerService.wechatLink,
  workHours: buildConfig.customerService.serviceHours,
  note: buildConfig.customerService.offHoursNote,
  email: buildConfig.customerService.email ?? '',
  channels: buildConfig.customerService.channels,
};

const MANIFEST_FRESH_MS = 60 * 60 * 1000;
// A cached text that is not JSON counts as no cache at all.
function isJsonText(v: unknown): v is string {
  if (typeof v !== 'string') return false;
  try {
    JSON.parse(v);
    return true;
  } catch {
    return false;
  }
}
const isManifestCache = isTimedCache(isJsonText);

// The CDN manifest as text: a cache younger than an hour answers at once; a
// failed fetch falls back to a cache of any age.
export async function fetchCdnManifest(): Promise<string> {
  const url = await getManifestUrl();
  const cached: TimedCache<string> | null = readJson(StorageKeys.manifestCache, isManifestCache);
  if (cached && Date.now() - cached.fetchedAt < MANIFEST_FRESH_MS) return cached.data;
  try {
    const text = await invoke<string>('fetch_cdn_manifest', { url });
    JSON.parse(text);
    writeJson(StorageKeys.manifestCache, { data: text, fetchedAt: Date.now() });
    return text;
  } catch (e) {
    if (cached) return cached.data;
    throw e;
  }
}

async function homeAndOs(): Promise<{ home: string; windows: boolean }> {
  const [platform, home] = await Promise.all([
    invoke<PlatformInfo>('detect_platform'),
    invoke<string>('get_home_dir'),
  ]);
  return { home, windows: platform?.os === 'windows' };
}

export async function getDefaultInstallPath(): Promise<string> {
  try {
    const recorded = await invoke<string | null>('get_install_path');
    if (typeof recorded === 'string' && recorded !== '') return recorded;
  } catch {
    // Fall through to the home-folder default.
  }
  try {
    const { home, windows } = await homeAndOs();
    return windows ? `${home}\\kzqtidewick` : `${home}/kzqtidewick`;
  } catch {
    return '/opt/tidewick';
  }
}

export async function getTidewickWorkDir(): Promise<string> {
  try {
    const { home, windows } = await homeAndOs();
    return windows ? `${home}\\.tidewick` : `${home}/.tidewick`;
  } catch {
    return '~/.tidewick';
  }
}

