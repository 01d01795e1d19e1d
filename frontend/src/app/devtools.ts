// The developer-tools keys never reach the web view; they toggle the tools
// only when the program allows them.
import { invoke } from '../services/bridge';

function isDevtoolsKey(e: KeyboardEvent): boolean {
  if (e.key === 'F12') return true;
  return e.ctrlKey && e.shiftKey && ['I', 'J', 'C'].includes(e.key.toUpperCase());
}

export function installDevtoolsKeys(): void {
  let enabled = false;
  invoke<boolean>('is_devtools_enabled').then(
    (v) => (enabled = v === true),
    () => {},
  );
  window.addEventListener(
    'keydown',
    (e) => {
      if (!isDevtoolsKey(e)) return;
      e.preventDefault();
      if (enabled) invoke('plugin:webview|internal_toggle_devtools').catch(() => {});
    },
    true,
  );
}
