import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HeldSteps, type Motion } from './heldSteps';

const BLINK: Motion = {
  cycleMs: 1000,
  delayMs: 200,
  steps: [
    { at: 0, style: { opacity: '1' } },
    { at: 400, style: { opacity: '0.5' } },
    { at: 800, style: { opacity: '1' } },
  ],
};

// Records every write of the element's opacity with the fake clock's time.
function watched() {
  const writes: [number, string][] = [];
  let opacity = '';
  const style = {
    transform: '',
    get opacity() {
      return opacity;
    },
    set opacity(v: string) {
      writes.push([Date.now(), v]);
      opacity = v;
    },
  };
  return { element: { style } as unknown as HTMLElement, writes };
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
    new HeldSteps(element, BLINK).resume();
    await vi.advanceTimersByTimeAsync(2200);
    // Before the delay the element keeps its own style; the step at 800
    // repeats the cycle's first look, so the cycle's start writes nothing.
    expect(writes).toEqual([
      [0, ''],
      [200, '1'],
      [600, '0.5'],
      [1000, '1'],
      [1600, '0.5'],
      [2000, '1'],
    ]);
    expect(vi.getTimerCount()).toBe(1);
  });

  it('holds its step while paused and goes on from there', async () => {
    const { element, writes } = watched();
    const steps = new HeldSteps(element, BLINK);
    steps.resume();
    await vi.advanceTimersByTimeAsync(500);
    steps.pause();
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(writes[writes.length - 1]).toEqual([200, '1']);
    steps.resume();
    await vi.advanceTimersByTimeAsync(100);
    expect(writes[writes.length - 1]).toEqual([10_600, '0.5']);
  });

  it('ends on its last step without a timer left when it does not repeat', async () => {
    const { element, writes } = watched();
    new HeldSteps(element, { steps: [{ at: 0, style: { opacity: '0' } }, { at: 300, style: {} }] }).resume();
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes).toEqual([
      [0, '0'],
      [300, ''],
    ]);
    expect(vi.getTimerCount()).toBe(0);
  });
});
