// Timed steps that count only the time the page is on screen: hidden, the
// schedule stops its timers and keeps how far it got; shown again, it goes on
// from there.
import { useEffect } from 'react';
import { runWhileVisible } from '../../app/visibility';

export interface Step {
  at: number;
  run: () => void;
}

export class Schedule {
  private readonly pending: Step[];
  private elapsed = 0;
  private startedAt: number | null = null;
  private timers: ReturnType<typeof setTimeout>[] = [];

  constructor(steps: Step[]) {
    this.pending = [...steps].sort((a, b) => a.at - b.at);
  }

  resume(): void {
    if (this.startedAt !== null) return;
    this.startedAt = performance.now();
    for (const step of this.pending)
      this.timers.push(
        setTimeout(() => {
          this.pending.splice(this.pending.indexOf(step), 1);
          step.run();
        }, Math.max(0, step.at - this.elapsed)),
      );
  }

  pause(): void {
    if (this.startedAt === null) return;
    this.elapsed += performance.now() - this.startedAt;
    this.startedAt = null;
    this.timers.forEach(clearTimeout);
    this.timers = [];
  }
}

// Runs the steps from when the dependencies last changed, paused while the
// page is hidden; `null` runs nothing.
export function useVisibleSchedule(steps: () => Step[] | null, deps: unknown[]): void {
  useEffect(() => {
    const list = steps();
    if (!list) return;
    return runWhileVisible(new Schedule(list));
  }, deps);
}
