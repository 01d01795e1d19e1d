import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useDeployingStore } from '../../stores/deployingStore';
import { installFakeBridge, rejectWith, type Answer } from '../../testing/fakeBridge';
import { GatewaySession, type AutoStart, type DisplayStatus } from './useGateway';

const last = <T,>(list: T[]) => list[list.length - 1];
const STOPPED = { running: false, http_ok: false, uptime_seconds: null };
const RUNNING = { running: true, http_ok: true, uptime_seconds: 30 };

// `beforeStart` runs between the route's drawing (when the dashboard reads
// the deploying flag) and its start, where the previous route's clean-up runs.
function visit(answers: Record<string, Answer>, beforeStart = () => {}) {
  const bridge = installFakeBridge({
    get_system_resources: null,
    get_tidewick_version: '1.0.0',
    get_config_gateway_port: 18789,
    get_install_path: '/x',
    ...answers,
  });
  const statuses: DisplayStatus[] = [];
  let autoStart: AutoStart = { trying: false, attempt: 0, maxAttempts: 3, lastError: null, failed: false };
  const session = new GatewaySession({
    status: (s) => statuses.push(s),
    action: () => {},
    autoStart: (update) => (autoStart = update(autoStart)),
    resources: () => {},
    uptime: () => {},
    version: () => {},
  });
  const deployingAtEntry = useDeployingStore.getState().deploying;
  beforeStart();
  session.start(deployingAtEntry);
  return { bridge, statuses, session, autoStart: () => autoStart };
}

beforeEach(() => {
  vi.useFakeTimers();
  useDeployingStore.setState({ deploying: false });
});

afterEach(() => {
  vi.useRealTimers();
  delete window.__TIDEWICK__;
});

describe('the dashboard and a deployment', () => {
  it('ends the automatic start when a deployment begins during its pause', async () => {
    const v = visit({ is_tidewick_deployed: true, check_gateway_status: STOPPED, start_gateway: rejectWith('busy') });
    await vi.advanceTimersByTimeAsync(0);
    expect(v.bridge.named('start_gateway')).toHaveLength(1);
    expect(v.autoStart().trying).toBe(true);
    useDeployingStore.getState().setDeploying(true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(v.bridge.named('start_gateway')).toHaveLength(1);
    expect(v.autoStart()).toMatchObject({ trying: false, failed: false });
    expect(last(v.statuses)).toBe('stopped');
    v.session.dispose();
  });

  it('arriving from the wizard: no automatic start, then checks 2 s apart until the Gateway runs', async () => {
    // The application's order: the dashboard is drawn while the wizard's flag
    // is still set, the wizard's clean-up clears it, then the dashboard starts.
    useDeployingStore.setState({ deploying: true });
    let checks = 0;
    const v = visit(
      { is_tidewick_deployed: true, start_gateway: null, check_gateway_status: () => (++checks >= 3 ? RUNNING : STOPPED) },
      () => useDeployingStore.getState().setDeploying(false),
    );
    expect(v.statuses).toEqual(['stopped', 'loading']);
    await vi.advanceTimersByTimeAsync(0);
    expect(checks).toBe(1);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(checks).toBe(2);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(checks).toBe(3);
    expect(last(v.statuses)).toBe('running');
    expect(v.bridge.named('start_gateway')).toHaveLength(0);
    expect(v.bridge.named('is_tidewick_deployed')).toHaveLength(0);
    v.session.dispose();
  });

  it('gives up after ten checks with stopped, and leaving the route cancels the watch', async () => {
    useDeployingStore.setState({ deploying: true });
    const v = visit({ is_tidewick_deployed: true, check_gateway_status: rejectWith('down') }, () =>
      useDeployingStore.getState().setDeploying(false),
    );
    await vi.advanceTimersByTimeAsync(18_000);
    expect(v.bridge.named('start_gateway')).toHaveLength(0);
    const watched = v.bridge.named('check_gateway_status').length;
    expect(watched).toBeGreaterThanOrEqual(10);
    expect(last(v.statuses)).toBe('stopped');

    useDeployingStore.getState().setDeploying(true);
    useDeployingStore.getState().setDeploying(false);
    await vi.advanceTimersByTimeAsync(2_000);
    const before = v.bridge.named('check_gateway_status').length;
    v.session.dispose();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(v.bridge.named('check_gateway_status').length).toBe(before);
  });
});
