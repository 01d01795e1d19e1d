// The account half of the app store: device registration with a stored login
// restored, the login window, taking over a login and logging out. The user
// token is a credential: it goes to the account commands only, never to the
// reporters or the log.
import { buildConfig } from '../config/buildConfig';
import { analytics } from '../services/analytics';
import { errorText, invoke } from '../services/bridge';
import { eventReporter } from '../services/eventReporter';
import { readText, removeKey, StorageKeys, writeText } from '../services/storage';
import { TokenStore } from './tokenStore';
import type { LogLevel } from './userLog';

export type AppState = 'INIT' | 'DEVICE_READY' | 'DEVICE_UNREGISTERED';

export interface AccountFields {
  pcid: string;
  serverDeviceId: number;
  userToken: string;
  tokenExpireTime: number;
  memberId: number;
  username: string;
  usericon: string;
  loginWay: number;
  isLoggedIn: boolean;
  userEmail: string | null;
  appStateMachine: AppState;
}

export interface AccountStore {
  get(): AccountFields & { addLog(entry: { level: LogLevel; message: string }): void };
  set(patch: Partial<AccountFields>): void;
}

interface UserBaseInfo {
  member_id?: number;
  username?: string;
  usericon?: string;
  login_way?: number;
}

interface DeviceInfo extends UserBaseInfo {
  device_id?: number;
  user_token?: string;
}

export const RETRY_DELAYS_MS = [1000, 2000, 4000];
const DEFAULT_NAME = '用户';

// The account service's login way mapped to the one stored; only 2 and
// above are restored at the next start.
export function mappedLoginWay(serviceWay: unknown): number {
  const table: Record<number, number> = { 1: 3, 3: 2, 7: 4, 8: 1 };
  return typeof serviceWay === 'number' ? (table[serviceWay] ?? 2) : 2;
}

const nowSeconds = () => Math.floor(Date.now() / 1000);
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
const text = (v: unknown) => (typeof v === 'string' ? v : '');
const positive = (v: unknown) => (typeof v === 'number' && v > 0 ? v : 0);

function removeStoredLogin() {
  removeKey(StorageKeys.userToken);
  removeKey(StorageKeys.tokenExpireTime);
  removeKey(StorageKeys.loginWay);
}

function storedNumber(key: string): number {
  const n = Number(readText(key) ?? '');
  return Number.isFinite(n) ? n : 0;
}

const tokenServiceConfigured = () => buildConfig.api.tokenServiceUrl !== '';

function autoConfigure(store: AccountStore) {
  const { userToken, pcid, memberId, serverDeviceId } = store.get();
  return invoke('platform_auto_configure', {
    userToken,
    pcid,
    memberId: memberId || null,
    deviceId: serverDeviceId || null,
  });
}

async function registerDevice(store: AccountStore, pcid: string): Promise<void> {
  const info = await invoke<DeviceInfo>('get_client_device_id', { pcid, userToken: null });
  store.set({
    pcid,
    serverDeviceId: positive(info?.device_id),
    userToken: text(info?.user_token),
    loginWay: 1,
    isLoggedIn: false,
    username: '',
    usericon: '',
    memberId: 0,
    tokenExpireTime: 0,
    userEmail: null,
    appStateMachine: 'DEVICE_READY',
  });
  writeText(StorageKeys.loginWay, '1');
}

// True when the stored login was taken over; false when the app goes on in
// device mode.
async function restoreLogin(store: AccountStore, pcid: string): Promise<boolean> {
  if (storedNumber(StorageKeys.loginWay) < 2) return false;
  const token = readText(StorageKeys.userToken) ?? '';
  const expiry = storedNumber(StorageKeys.tokenExpireTime);
  if (token === '' || expiry <= nowSeconds()) {
    removeStoredLogin();
    if (token !== '') {
      eventReporter.report('LOGIN_TOKEN_INVALID');
      analytics.track('auth_login', { method: 'token_restore', status: 'fail', error: 'token_expired' });
      store.get().addLog({ level: 'warning', message: '登录已过期，请重新登录' });
    }
    return false;
  }
  store.set({ userToken: token, tokenExpireTime: expiry, loginWay: storedNumber(StorageKeys.loginWay) });
  let info: UserBaseInfo;
  try {
    info = await invoke<UserBaseInfo>('get_base_info', { pcid, userToken: token });
  } catch (e) {
    removeStoredLogin();
    const error = errorText(e);
    const invalid = ['未登录', 'token', '-1000'].some((w) => error.includes(w));
    eventReporter.report(invalid ? 'LOGIN_TOKEN_INVALID' : 'LOGIN_AUTO_RESTORE_FAIL');
    analytics.track('auth_login', {
      method: 'token_restore',
      status: 'fail',
      error: invalid ? 'token_invalid' : 'network',
    });
    store.get().addLog({
      level: 'warning',
      message: invalid ? '登录已失效，请重新登录' : '验证登录失败，回退到设备模式',
    });
    return false;
  }
  const username = text(info?.username);
  store.set({
    memberId: positive(info?.member_id),
    username,
    usericon: text(info?.usericon),
    isLoggedIn: true,
    userEmail: username,
    appStateMachine: 'DEVICE_READY',
  });
  try {
    const device = await invoke<DeviceInfo>('get_client_device_id', { pcid, userToken: token });
    store.set({ serverDeviceId: positive(device?.device_id) });
  } catch {
    // The login stands without a device id.
  }
  if (tokenServiceConfigured()) {
    try {
      await autoConfigure(store);
      const tokens = TokenStore.getState();
      await tokens.checkToken();
      await Promise.all([tokens.fetchBalance(), tokens.fetchModels()]);
    } catch {
      // The built-in platform stays as it was; the login stands.
    }
  }
  store.get().addLog({ level: 'success', message: `自动登录成功: ${username || DEFAULT_NAME}` });
  return true;
}

// One initialisation at a time: a second call while one runs (the frame may
// ask twice at start) shares it; a logout starts a new generation, whose
// call runs afresh.
let generation = 0;
let running: { generation: number; done: Promise<void> } | null = null;

export function initDevice(store: AccountStore): Promise<void> {
  if (running && running.generation === generation) return running.done;
  const done = runInitDevice(store).finally(() => {
    if (running?.done === done) running = null;
  });
  running = { generation, done };
  return done;
}

async function runInitDevice(store: AccountStore): Promise<void> {
  try {
    const pcid = await invoke<string>('generate_pcid');
    store.set({ pcid });
    if (await restoreLogin(store, pcid)) return;
    await registerDevice(store, pcid);
    store.get().addLog({ level: 'success', message: `设备就绪 (pcid: ${pcid.slice(0, 8)}...)` });
    return;
  } catch (e) {
    console.error('[initDevice] 设备初始化失败:', errorText(e));
  }
  for (const delay of RETRY_DELAYS_MS) {
    await sleep(delay);
    try {
      const pcid = await invoke<string>('generate_pcid');
      await registerDevice(store, pcid);
      store.get().addLog({ level: 'success', message: `设备就绪（重试） (pcid: ${pcid.slice(0, 8)}...)` });
      return;
    } catch (e) {
      console.error('[initDevice] 重试失败:', errorText(e));
    }
  }
  store.set({ appStateMachine: 'DEVICE_UNREGISTERED' });
  store.get().addLog({ level: 'error', message: '设备注册失败，请检查网络后重试' });
}

export async function openLoginPage(store: AccountStore): Promise<void> {
  eventReporter.report('OPEN_LOGIN');
  analytics.track('auth_login_window', { status: 'open' });
  try {
    await invoke('open_login_window');
  } catch (e) {
    const error = errorText(e);
    eventReporter.report('LOGIN_WINDOW_OPEN_FAIL');
    analytics.track('auth_login_window', { status: 'open_fail', error });
    store.get().addLog({ level: 'error', message: `打开登录窗口失败: ${error}` });
  }
}

export async function handleLoginSuccess(store: AccountStore, userToken: string, expireTime: number): Promise<void> {
  eventReporter.report('LOGIN_SUCCESS');
  analytics.track('auth_login', { method: 'native_window', status: 'success' });
  store.set({ userToken, tokenExpireTime: expireTime, isLoggedIn: true, loginWay: 2 });
  writeText(StorageKeys.userToken, userToken);
  writeText(StorageKeys.tokenExpireTime, String(expireTime));
  writeText(StorageKeys.loginWay, '2');

  let pcid = store.get().pcid;
  if (!pcid) {
    pcid = await invoke<string>('generate_pcid');
    store.set({ pcid });
  }

  try {
    const info = await invoke<UserBaseInfo>('get_base_info', { pcid, userToken });
    const username = text(info?.username);
    const loginWay = mappedLoginWay(info?.login_way);
    store.set({
      memberId: positive(info?.member_id),
      username,
      usericon: text(info?.usericon),
      userEmail: username,
      loginWay,
      appStateMachine: 'DEVICE_READY',
    });
    writeText(StorageKeys.loginWay, String(loginWay));
    store.get().addLog({ level: 'success', message: `欢迎回来, ${username || DEFAULT_NAME}` });
  } catch (e) {
    store.set({ loginWay: 2 });
    writeText(StorageKeys.loginWay, '2');
    store.get().addLog({ level: 'warning', message: `获取用户信息失败: ${errorText(e)}` });
    try {
      const device = await invoke<DeviceInfo>('get_client_device_id', { pcid, userToken });
      const memberId = positive(device?.member_id);
      const username = text(device?.username);
      store.set({
        serverDeviceId: positive(device?.device_id),
        memberId,
        username,
        usericon: text(device?.usericon),
        isLoggedIn: memberId > 0,
        userEmail: username,
        appStateMachine: 'DEVICE_READY',
      });
    } catch (err) {
      console.error('[login] get_client_device_id 失败:', errorText(err));
    }
  }

  const tokens = TokenStore.getState();
  tokens.resetState();
  await tokens.clearToken();
  const state = store.get();
  if (!state.userToken || !state.pcid) return;
  try {
    await autoConfigure(store);
    await tokens.checkToken();
    await Promise.all([tokens.fetchBalance(), tokens.fetchModels(), tokens.fetchPurchaseHistory(state.memberId || null)]);
    store.get().addLog({ level: 'success', message: '内置平台 AI 服务已自动配置' });
  } catch (e) {
    store.get().addLog({ level: 'warning', message: `内置平台自动配置失败: ${errorText(e)}` });
  }
}

export async function logout(store: AccountStore): Promise<void> {
  generation += 1;
  eventReporter.report('LOGOUT');
  analytics.track('auth_logout', { trigger: 'manual' });
  analytics.clearUserId();
  removeStoredLogin();
  try {
    await invoke('clear_login_session');
  } catch (e) {
    console.error('[logout] clear_login_session 失败:', errorText(e));
  }
  await TokenStore.getState().clearToken();
  store.set({
    isLoggedIn: false,
    userEmail: null,
    userToken: '',
    tokenExpireTime: 0,
    username: '',
    usericon: '',
    memberId: 0,
    loginWay: 0,
    appStateMachine: 'INIT',
  });
  store.get().addLog({ level: 'info', message: '已退出登录，所有用户缓存已清除' });
}
