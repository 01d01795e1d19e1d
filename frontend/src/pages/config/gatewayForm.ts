// What the configuration tab and the configuration page share: filling the
// form from the back end, the port field's reading rule and the wait for the
// Gateway to come back on a new port.
import { invoke } from '../../services/bridge';
import { checkGatewayStatus } from '../../services/gateway';
import { getDefaultInstallPath, getTidewickWorkDir, useAppStore } from '../../stores/appStore';

export const DEFAULT_GATEWAY_PORT = 18789;

// The install path and work directory, then the configured port; a failing
// step leaves the values held before.
export async function fillConfigForm(): Promise<void> {
  await fillPaths();
  try {
    const port = await invoke<number>('get_config_gateway_port');
    if (typeof port === 'number') useAppStore.getState().updateTidewickConfig({ gatewayPort: port });
  } catch {
    // Keep the port shown before.
  }
}

export async function fillPaths(): Promise<void> {
  try {
    const [installPath, tidewickWorkDir] = await Promise.all([getDefaultInstallPath(), getTidewickWorkDir()]);
    useAppStore.getState().updateDeploymentConfig({ installPath, tidewickWorkDir });
  } catch {
    // Keep the paths shown before.
  }
}

// The number field's text read as a whole number; nothing, or 0, means the
// default port.
export function portFromField(text: string): number {
  const n = Number.parseInt(text, 10);
  return Number.isFinite(n) && n !== 0 ? n : DEFAULT_GATEWAY_PORT;
}

export const WAIT_CHECKS = 10;
export const FIRST_PAUSE_MS = 3000;
export const LATER_PAUSE_MS = 2000;

// Up to ten status checks, 3 s before the first and 2 s before each later
// one; a failing check counts as not running. `alive` lets a screen that
// was left stop waiting.
export async function waitForGateway(alive: () => boolean = () => true): Promise<boolean> {
  for (let i = 0; i < WAIT_CHECKS && alive(); i++) {
    await new Promise((ok) => setTimeout(ok, i === 0 ? FIRST_PAUSE_MS : LATER_PAUSE_MS));
    if (!alive()) break;
    try {
      const status = await checkGatewayStatus();
      if (status?.running === true) return true;
    } catch {
      // Not running yet.
    }
  }
  return false;
}
