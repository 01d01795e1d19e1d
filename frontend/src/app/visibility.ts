// Whether the window is on screen. While it is hidden to the tray or
// minimised the page's animations stop (the root element carries the class
// `tw-window-hidden`) and the timers that ask here wait, so the program idles.
import { useSyncExternalStore } from 'react';

export const HIDDEN_CLASS = 'tw-window-hidden';

export function pageVisible(): boolean {
  return document.visibilityState !== 'hidden';
}

export function onVisibilityChange(listener: () => void): () => void {
  document.addEventListener('visibilitychange', listener);
  return () => document.removeEventListener('visibilitychange', listener);
}

// Runs `clock` while the page is shown and pauses it while hidden, until the
// returned call, which pauses it for good.
export function runWhileVisible(clock: { pause(): void; resume(): void }): () => void {
  const sync = () => (pageVisible() ? clock.resume() : clock.pause());
  sync();
  const stop = onVisibilityChange(sync);
  return () => {
    stop();
    clock.pause();
  };
}

export function usePageVisible(): boolean {
  return useSyncExternalStore(onVisibilityChange, pageVisible);
}

export function followPageVisibility(): void {
  const sync = () => document.documentElement.classList.toggle(HIDDEN_CLASS, !pageVisible());
  sync();
  onVisibilityChange(sync);
}
