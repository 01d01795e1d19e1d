import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, rejectWith, type Answer } from '../testing/fakeBridge';
import { EventReporter, padVersion } from './eventReporter';

const ready: Record<string, Answer> = {
  generate_pcid: 'ABCDEF0123456789ABCDEF0123456789',
  'plugin:app|version': '1.5.2',
  get_union_id_cmd: 1234,
  send_pulsenote: 1,
};

let reporter: EventReporter;

beforeEach(() => {
  vi.useFakeTimers();
  reporter = new EventReporter();
});

afterEach(() => {
  reporter.destroy();
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.__TIDEWICK__;
});

describe('version padding', () => {
  it.each([
    ['1.5.2', '1.5.2.0'],
    ['2', '2.0.0.0'],
    ['1.2.3.4', '1.2.3.4'],
    ['1.2.3.4.5', '1.2.3.4'],
  ])('%s is sent as %s', (given, sent) => expect(padVersion(given)).toBe(sent));
});

describe('event reporter', () => {
  it('sends reports queued before the identifier is known, in order, after the start', async () => {
    let releasePcid!: (v: string) => void;
    const bridge = installFakeBridge({
      ...ready,
      generate_pcid: () => new Promise((r) => (releasePcid = r)),
    });
    reporter.report('APP_START');
    reporter.reportOnline();
    reporter.report(5);
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.named('send_pulsenote')).toEqual([]);
    releasePcid('PCID');
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.named('send_pulsenote')).toEqual([
      { endpoint: 'clientevent', v: '1.5.2.0', a: 701, u: 1234, p: 'PCID', m: 3 },
      { endpoint: 'clientact', v: '1.5.2.0', a: 701, u: 1234, p: 'PCID', m: 1 },
      { endpoint: 'clientevent', v: '1.5.2.0', a: 701, u: 1234, p: 'PCID', m: 5 },
    ]);
    expect(bridge.named('generate_pcid')).toHaveLength(1);
  });

  it('tries a refused report once more at the next tick, then drops it; later ones wait', async () => {
    const replies = [0, 0, 1, 1];
    const bridge = installFakeBridge({ ...ready, send_pulsenote: () => replies.shift() });
    await reporter.init();
    reporter.report(13);
    reporter.report(14);
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.named('send_pulsenote').map((a) => a!.m)).toEqual([13]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(bridge.named('send_pulsenote').map((a) => a!.m)).toEqual([13, 13, 14]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(bridge.named('send_pulsenote')).toHaveLength(3);
  });

  it('counts only exactly 1 as accepted and logs a failed command', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const replies: unknown[] = ['1', true, rejectWith('network down')];
    const bridge = installFakeBridge({
      ...ready,
      send_pulsenote: () => replies.shift() ?? 1,
    });
    await reporter.init();
    reporter.report(5);
    await vi.advanceTimersByTimeAsync(5000);
    reporter.report(6);
    await vi.advanceTimersByTimeAsync(5000);
    expect(bridge.named('send_pulsenote').map((a) => a!.m)).toEqual([5, 5, 6, 6]);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith('[EventReporter] clientevent m=6 请求失败:', 'network down');
  });

  it.each([
    ['the identifier failing', { generate_pcid: rejectWith('no library') }],
    ['channel id 0', { get_union_id_cmd: 0 }],
    ['channel id above 65535', { get_union_id_cmd: 65536 }],
  ])('sends nothing during the run with %s', async (_name, answers) => {
    const bridge = installFakeBridge({ ...ready, ...answers });
    reporter.report('APP_START');
    await vi.advanceTimersByTimeAsync(20_000);
    await reporter.flushAll();
    expect(bridge.named('send_pulsenote')).toEqual([]);
  });

  it('falls back to version 1.0.0.0 and channel 1111', async () => {
    const bridge = installFakeBridge({
      ...ready,
      'plugin:app|version': rejectWith('x'),
      get_union_id_cmd: rejectWith('x'),
    });
    reporter.report(3);
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.named('send_pulsenote')[0]).toMatchObject({ v: '1.0.0.0', u: 1111 });
  });

  it('exit flush waits for a running loop, then sends every queued report once', async () => {
    let releaseFirst!: (v: number) => void;
    let first = true;
    const bridge = installFakeBridge({
      ...ready,
      send_pulsenote: () => {
        if (!first) return 0;
        first = false;
        return new Promise((r) => (releaseFirst = r));
      },
    });
    await reporter.init();
    reporter.report(4);
    reporter.report(5);
    reporter.report(6);
    await vi.advanceTimersByTimeAsync(0);
    let done = false;
    const exit = reporter.flushAll().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(200);
    expect(done).toBe(false);
    releaseFirst(0); // 4 is refused and stays for its retry
    await vi.advanceTimersByTimeAsync(100);
    await exit;
    expect(bridge.named('send_pulsenote').map((a) => a!.m)).toEqual([4, 4, 5, 6]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(bridge.named('send_pulsenote')).toHaveLength(4);
  });
});
