// Closing the main window: to the tray when the setting says so, otherwise
// the exit flow, which gives the reporters at most three seconds before the
// program is asked to end.
import { analytics } from '../services/analytics';
import { invoke } from '../services/bridge';
import { eventReporter } from '../services/eventReporter';
import type { AppWindow } from '../services/window';

export const REPORT_DRAIN_LIMIT_MS = 3000;

export const pageStartedAt = Date.now();

// Resolves when both reporters are done or the limit has passed, whichever
// comes first; what is still unsent then is dropped with the page.
export function drainReporters(
  drains: Promise<unknown>[] = [eventReporter.flushAll(), analytics.flush()],
  limitMs = REPORT_DRAIN_LIMIT_MS,
): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, limitMs);
    Promise.allSettled(drains).then(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

export async function runExitFlow(win: AppWindow): Promise<void> {
  await win.hide().catch(() => {});
  eventReporter.report('APP_EXIT');
  analytics.track('app_exit', { session_duration_ms: Date.now() - pageStartedAt });
  await drainReporters();
  try {
    await invoke('request_exit');
  } catch (e) {
    // The window stays hidden and the program keeps running in the tray.
    console.error('[App] request_exit 失败:', e);
    return;
  }
  await win.close().catch(() => {});
}

export async function runCloseFlow(win: AppWindow): Promise<void> {
  let toTray = false;
  try {
    const settings = await invoke<{ close_to_tray?: unknown }>('get_app_settings');
    toTray = settings?.close_to_tray === true;
  } catch {
    toTray = false;
  }
  if (toTray) {
    await win.hide().catch(() => {});
    return;
  }
  await runExitFlow(win);
}
