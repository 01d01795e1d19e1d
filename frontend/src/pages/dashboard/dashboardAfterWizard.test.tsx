// The route change from the deploy wizard to the dashboard as React runs it:
// the wizard's screen is closed (and its deploying flag cleared) before the
// dashboard's start-up code runs.
import { act, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { useDeployingStore } from '../../stores/deployingStore';
import { installFakeBridge } from '../../testing/fakeBridge';
import { DeployWizard } from '../deploy/wizardRun';
import { useGateway } from './useGateway';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

function WizardScreen() {
  useEffect(() => {
    const wizard = new DeployWizard({ navigate: () => {}, onConfigStep: () => {} });
    void wizard.open();
    return () => wizard.close();
  }, []);
  return null;
}

const statuses: string[] = [];
function DashboardScreen() {
  const { status, autoStart } = useGateway();
  statuses.push(status);
  return <p data-trying={String(autoStart.trying)} />;
}

let show: (screen: 'wizard' | 'dashboard') => void = () => {};
function Routes() {
  const [screen, setScreen] = useState<'wizard' | 'dashboard'>('wizard');
  show = setScreen;
  return screen === 'wizard' ? <WizardScreen /> : <DashboardScreen />;
}

beforeEach(() => {
  vi.useFakeTimers();
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  useDeployingStore.setState({ deploying: false });
  statuses.length = 0;
});

afterEach(() => {
  vi.useRealTimers();
  delete window.__TIDEWICK__;
});

it('the dashboard opened from the wizard only watches the Gateway come up, it never starts it', async () => {
  let checks = 0;
  const bridge = installFakeBridge({
    get_disk_info: '[]',
    is_tidewick_deployed: true,
    start_gateway: null,
    check_gateway_status: () => ({ running: ++checks >= 4, http_ok: true, uptime_seconds: 5 }),
  });
  const root = createRoot(document.createElement('div'));
  await act(async () => root.render(<Routes />));
  expect(useDeployingStore.getState().deploying).toBe(true);

  await act(async () => show('dashboard'));
  expect(useDeployingStore.getState().deploying).toBe(false);
  await act(async () => {
    await vi.advanceTimersByTimeAsync(7_000);
  });
  expect(bridge.named('start_gateway')).toHaveLength(0);
  // Checks at 0, 2, 4 and 6 s; the fourth finds it running.
  expect(checks).toBe(4);
  expect(statuses).toContain('loading');
  expect(statuses[statuses.length - 1]).toBe('running');
  await act(async () => root.unmount());
});
