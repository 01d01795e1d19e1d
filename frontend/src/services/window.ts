// Window operations of the shell, on the current window or one named by label.
import { currentWindowLabel, invoke } from './bridge';

export interface WindowOptions {
  url: string;
  title?: string;
  width?: number;
  height?: number;
  x?: number;
  y?: number;
  center?: boolean;
  resizable?: boolean;
  decorations?: boolean;
  transparent?: boolean;
  alwaysOnTop?: boolean;
  skipTaskbar?: boolean;
  shadow?: boolean;
  focus?: boolean;
  visible?: boolean;
}

export class AppWindow {
  constructor(readonly label: string) {}

  private op<T = void>(name: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:window|${name}`, { label: this.label, ...args });
  }

  minimize() { return this.op('minimize'); }
  maximize() { return this.op('maximize'); }
  unmaximize() { return this.op('unmaximize'); }
  toggleMaximize() { return this.op('toggle_maximize'); }
  isMaximized() { return this.op<boolean>('is_maximized'); }
  hide() { return this.op('hide'); }
  show() { return this.op('show'); }
  setFocus() { return this.op('set_focus'); }
  close() { return this.op('close'); }
  setTitle(value: string) { return this.op('set_title', { value }); }
  startDragging() { return this.op('start_dragging'); }
  currentMonitor() {
    return this.op<{ size: { width: number; height: number }; scaleFactor: number } | null>(
      'current_monitor',
    );
  }
}

export function getCurrentWindow(): AppWindow {
  return new AppWindow(currentWindowLabel());
}

export async function getWindow(label: string): Promise<AppWindow | null> {
  const labels = await invoke<string[]>('plugin:window|get_all_windows');
  return labels.includes(label) ? new AppWindow(label) : null;
}

export async function createWindow(label: string, options: WindowOptions): Promise<AppWindow> {
  await invoke('plugin:webview|create_webview_window', { label, ...options });
  return new AppWindow(label);
}

export function openExternal(path: string): Promise<void> {
  return invoke('plugin:shell|open', { path });
}

export function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

export function logInfo(message: string): Promise<void> {
  return invoke('plugin:log|log', { level: 3, message });
}

// The shell's start-at-login entry (it starts the program with --minimized).
export const autostart = {
  isEnabled: () => invoke<boolean>('plugin:autostart|is_enabled'),
  enable: () => invoke<void>('plugin:autostart|enable'),
  disable: () => invoke<void>('plugin:autostart|disable'),
};
