import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HeldSteps, type Motion } from './heldSteps';
import { MotionClock } from './motionClock';

// Repeats every 1.2 s after 0.3 s, its steps on the 150 ms beat.
const BLINK: Motion = {
  cycleMs: 1200,
  delayMs: 300,
  steps: [
    { at: 0, style: { opacity: '1' } },
    { at: 450, style: { opacity: '0.5' } },
    { at: 900, style: { opacity: '1' } },
  ],
};

// Records every write of the element's opacity with the fake clock's time.
function watched(log: [number, string][] = []) {
  let opacity = '';
  const style = {
    transform: '',
    get opacity() {
      return opacity;
    },
    set opacity(v: string) {
      log.push([Date.now(), v]);
      opacity = v;
    },
  };
  return { element: { style } as unknown as HTMLElement, writes: log };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date', 'performance'], now: 0 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('held steps', () => {
  it('writes each change once, at its step, after the delay and cycle after cycle', async () => {
    const { element, writes } = watched();
    new HeldSteps(element, BLINK, new MotionClock()).resume();
    await vi.advanceTimersByTimeAsync(2200);
    // Before the delay the element keeps its own style; the step at 900
    // repeats the cycle's first look, so the cycle's start writes nothing.
    expect(writes).toEqual([
      [0, ''],
      [300, '1'],
      [750, '0.5'],
      [1200, '1'],
      [1950, '0.5'],
    ]);
    expect(vi.getTimerCount()).toBe(1);
  });

  it('holds its step while paused and goes on from there, on the beat', async () => {
    const { element, writes } = watched();
    const steps = new HeldSteps(element, BLINK, new MotionClock());
    steps.resume();
    await vi.advanceTimersByTimeAsync(500);
    steps.pause();
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(10_020);
    expect(writes[writes.length - 1]).toEqual([300, '1']);
    // 200 ms into the cycle: the next step is due 250 ms on, at 10,770,
    // and is drawn on the beat that follows.
    steps.resume();
    await vi.advanceTimersByTimeAsync(300);
    expect(writes[writes.length - 1]).toEqual([10_800, '0.5']);
  });

  it('keeps a motion that does not repeat to its own times and ends without a timer', async () => {
    const { element, writes } = watched();
    const rise: Motion = { steps: [{ at: 0, style: { opacity: '0' } }, { at: 100, style: {} }] };
    new HeldSteps(element, rise, new MotionClock()).resume();
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes).toEqual([
      [0, '0'],
      [100, ''],
    ]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('draws repeating motions started apart in the same frames, from one timer', async () => {
    const clock = new MotionClock();
    const log: [number, string][] = [];
    const pulse: Motion = {
      cycleMs: 300,
      steps: [
        { at: 0, style: { opacity: '1' } },
        { at: 150, style: { opacity: '0.5' } },
      ],
    };
    const bounce: Motion = {
      cycleMs: 2100,
      steps: [
        { at: 0, style: { opacity: '0' } },
        { at: 260, style: { opacity: '0.3' } },
        { at: 1000, style: { opacity: '0.6' } },
      ],
    };
    const fast = new HeldSteps(watched(log).element, pulse, clock);
    fast.resume();
    await vi.advanceTimersByTimeAsync(40);
    // Started 40 ms later: its steps at 300, 1040 and 2400 are drawn on the
    // beats of the first one's frames.
    const slow = new HeldSteps(watched(log).element, bounce, clock);
    slow.resume();
    await vi.advanceTimersByTimeAsync(3000);
    expect(vi.getTimerCount()).toBe(1);
    const slowWrites = log.filter(([, v]) => ['0.3', '0.6'].includes(v));
    expect(slowWrites.map(([at]) => at)).toEqual([300, 1050, 2400]);
    for (const [at] of log.filter(([at]) => at > 40)) expect(at % 150).toBe(0);
    slow.pause();
    fast.pause();
    expect(vi.getTimerCount()).toBe(0);
  });
});
