import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Schedule } from './schedule';

describe('Schedule', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] }));
  afterEach(() => vi.useRealTimers());

  function record(times: number[]) {
    const ran: number[] = [];
    const schedule = new Schedule(times.map((at) => ({ at, run: () => ran.push(at) })));
    return { ran, schedule };
  }

  it('runs its steps in order at their times from the start', () => {
    const { ran, schedule } = record([300, 100, 300, 0]);
    schedule.resume();
    vi.advanceTimersByTime(0);
    expect(ran).toEqual([0]);
    vi.advanceTimersByTime(99);
    expect(ran).toEqual([0]);
    vi.advanceTimersByTime(1);
    expect(ran).toEqual([0, 100]);
    vi.advanceTimersByTime(200);
    expect(ran).toEqual([0, 100, 300, 300]);
  });

  it('counts only the time it runs: paused it keeps how far it got', () => {
    const { ran, schedule } = record([100, 500]);
    schedule.resume();
    vi.advanceTimersByTime(150);
    schedule.pause();
    vi.advanceTimersByTime(10_000);
    expect(ran).toEqual([100]);
    schedule.resume();
    schedule.resume(); // a second resume schedules nothing twice
    vi.advanceTimersByTime(349);
    expect(ran).toEqual([100]);
    schedule.pause();
    schedule.pause();
    vi.advanceTimersByTime(1000);
    schedule.resume();
    vi.advanceTimersByTime(1);
    expect(ran).toEqual([100, 500]);
    vi.advanceTimersByTime(10_000);
    expect(ran).toEqual([100, 500]);
  });
});
