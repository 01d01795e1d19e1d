import { afterEach, describe, expect, it, vi } from 'vitest';
import { analytics } from '../services/analytics';
import { eventReporter } from '../services/eventReporter';
import { AppWindow } from '../services/window';
import { drainReporters, runExitFlow } from './exitFlow';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.__TIDEWICK__;
});

describe('exit flow', () => {
  it('waits for the reporters at most three seconds', async () => {
    vi.useFakeTimers();
    let done = false;
    drainReporters([new Promise(() => {}), Promise.resolve()]).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(2999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });

  it('goes on as soon as both reporters are done', async () => {
    vi.useFakeTimers();
    let done = false;
    drainReporters([Promise.resolve(), Promise.reject(new Error('offline'))]).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(true);
  });

  it('hides, reports, asks to exit after the cap, then closes', async () => {
    vi.useFakeTimers();
    const order: string[] = [];
    window.__TIDEWICK__ = {
      invoke: (cmd) => {
        order.push(cmd);
        return Promise.resolve(null);
      },
      listen: () => Promise.resolve(async () => {}),
      windowLabel: 'main',
    };
    vi.spyOn(eventReporter, 'flushAll').mockReturnValue(new Promise(() => {}));
    vi.spyOn(analytics, 'flush').mockReturnValue(new Promise(() => {}));
    const report = vi.spyOn(eventReporter, 'report').mockImplementation(() => {});
    const track = vi.spyOn(analytics, 'track').mockImplementation(() => {});
    const flow = runExitFlow(new AppWindow('main'));
    await vi.advanceTimersByTimeAsync(2999);
    expect(order).toEqual(['plugin:window|hide']);
    expect(report).toHaveBeenCalledWith('APP_EXIT');
    expect(track).toHaveBeenCalledWith('app_exit', { session_duration_ms: expect.any(Number) });
    await vi.advanceTimersByTimeAsync(1);
    await flow;
    expect(order).toEqual(['plugin:window|hide', 'request_exit', 'plugin:window|close']);
  });
});
