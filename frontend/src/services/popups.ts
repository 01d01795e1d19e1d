// The main window's side of the notices: the start-up check, the popup
// window at the bottom right of the monitor, and what the main window does
// with the four events the popup page sends back.
import { useAppStore } from '../stores/appStore';
import { analytics } from './analytics';
import { invoke, listen } from './bridge';
import { eventReporter } from './eventReporter';
import { dismissedUntil, readPopupHistory, shouldShowPopup, writePopupHistory } from './popupRules';
import { fetchRemoteConfig, type PopupConfig } from './remoteConfig';
import { AppWindow, createWindow, getWindow } from './window';

export const POPUP_LABEL = 'popup-window';
const DEFAULT_DELAY_SECONDS = 3;

const state = { popupCheckDone: false, listenersRegistered: false, shownThisRun: false };

export function encodePopupConfig(popup: PopupConfig): string {
  const config = {
    image_url: popup.image_url,
    click_action: popup.click_action,
    size: popup.size,
    close_behavior: popup.close_behavior ?? { type: 'normal' },
  };
  const bytes = new TextEncoder().encode(JSON.stringify(config));
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

export interface Monitor {
  size: { width: number; height: number };
  scaleFactor: number;
}

// Top-left corner in logical pixels: 16 from the right, 48 from the bottom.
export function popupPosition(monitor: Monitor | null, width: number, height: number) {
  const scale = monitor?.scaleFactor || 1;
  const W = (monitor?.size?.width ?? 1920) / scale;
  const H = (monitor?.size?.height ?? 1080) / scale;
  return { x: W - width - 16, y: H - height - 48 };
}

export async function openPopupWindow(popup: PopupConfig): Promise<void> {
  if (!popup.size) return;
  if (await getWindow(POPUP_LABEL)) return;
  const monitor = await new AppWindow('main').currentMonitor().catch(() => null);
  const { width, height } = popup.size;
  const { x, y } = popupPosition(monitor, width, height);
  await createWindow(POPUP_LABEL, {
    url: `index.html#/popup?config=${encodeURIComponent(encodePopupConfig(popup))}`,
    width,
    height,
    x,
    y,
    decorations: false,
    transparent: true,
    shadow: false,
    resizable: false,
    alwaysOnTop: true,
    skipTaskbar: true,
    focus: false,
  });
}

function history(nowIso: string) {
  return readPopupHistory() ?? { count: 0, lastShown: nowIso };
}

export interface PopupActions {
  navigate(route: string): void;
  openLogin(): void;
}

const defaultActions: PopupActions = {
  navigate(route) {
    window.location.hash = `#${route.startsWith('/') ? route : `/${route}`}`;
  },
  openLogin: () => useAppStore.getState().setShowLoginDialog(true),
};

export function onPopupShown(now = new Date()): void {
  eventReporter.report('POPUP_SHOW');
  analytics.track('popup_show');
  const record = history(now.toISOString());
  writePopupHistory({ ...record, count: record.count + 1, lastShown: now.toISOString() });
  state.shownThisRun = true;
}

export function onPopupDismissed(
  payload: { type?: string; dismissDays?: number } | null,
  now = new Date(),
): void {
  const record = { ...history(now.toISOString()) };
  if (payload?.type === 'forever') record.dismissedForever = true;
  else if (payload?.type === 'days' && payload.dismissDays)
    record.dismissedUntil = dismissedUntil(now, payload.dismissDays);
  writePopupHistory(record);
  eventReporter.report('POPUP_DISMISS');
  analytics.track('popup_close', { dismissed: true, dismiss_type: payload?.type });
}

export function onPopupClosed(): void {
  eventReporter.report('POPUP_CLOSE');
  analytics.track('popup_close');
}

export async function onPopupClicked(
  payload: { action?: string; target?: string } | null,
  actions: PopupActions = defaultActions,
): Promise<void> {
  eventReporter.report('POPUP_CLICK');
  analytics.track('popup_click', { action_type: payload?.action, target: payload?.target });
  if (payload?.action !== 'app_route') return;
  const main = new AppWindow('main');
  await main.show().catch(() => {});
  await main.setFocus().catch(() => {});
  const target = payload.target ?? '';
  if (target === 'dialog:login') actions.openLogin();
  else if (target) actions.navigate(target);
}

export function registerPopupListeners(actions: PopupActions = defaultActions): void {
  if (state.listenersRegistered) return;
  state.listenersRegistered = true;
  const on = <T>(event: string, handler: (payload: T) => void) =>
    listen<T>(event, (e) => handler(e.payload)).catch((e) =>
      console.error(`[App] ${event} 监听失败:`, e),
    );
  void on('popup-shown', () => onPopupShown());
  void on<{ type?: string; dismissDays?: number }>('popup-dismissed', (p) => onPopupDismissed(p));
  void on('popup-closed', () => onPopupClosed());
  void on<{ action?: string; target?: string }>('popup-clicked', (p) => void onPopupClicked(p, actions));
}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

// Once per run, after the device and account start-up succeeded.
export async function runPopupCheck(): Promise<void> {
  if (state.popupCheckDone) return;
  state.popupCheckDone = true;
  registerPopupListeners();
  try {
    const settings = await invoke<{ news_push_enabled?: unknown }>('get_app_settings');
    if (settings?.news_push_enabled === false) return;
  } catch {
    return;
  }
  const config = await fetchRemoteConfig();
  const popup = config?.popup;
  if (!popup || !popup.size || !popup.rules) return;
  if (!shouldShowPopup(popup, readPopupHistory(), state.shownThisRun)) return;
  await sleep((popup.rules.delay_seconds ?? DEFAULT_DELAY_SECONDS) * 1000);
  await openPopupWindow(popup).catch((e) => console.error('[App] 打开弹窗失败:', e));
}

// For tests: a fresh run of the main window.
export function resetPopupState(): void {
  state.popupCheckDone = false;
  state.listenersRegistered = false;
  state.shownThisRun = false;
}
