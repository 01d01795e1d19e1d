// A repeating timer that counts only the time the page is on screen: hidden
// to the tray or minimised it stops and keeps how far into the period it
// got; shown again it goes on from there (the timed steps of the home page
// work the same way, see pages/home/schedule.ts). A reading that may have
// gone stale while out of sight asks for `tickOnShow`: shown again it ticks
// at once and counts a fresh period from there.
import { useEffect, useRef } from 'react';
import { runWhileVisible } from './visibility';

export class VisibleInterval {
  private intoPeriod = 0;
  private startedAt: number | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private paused = false;

  constructor(
    private readonly periodMs: number,
    private readonly tick: () => void,
    private readonly options: { tickOnShow?: boolean } = {},
  ) {}

  resume(): void {
    if (this.startedAt !== null) return;
    if (this.paused && this.options.tickOnShow) {
      this.paused = false;
      this.intoPeriod = 0;
      this.arm(this.periodMs);
      this.tick();
      return;
    }
    this.arm(this.periodMs - this.intoPeriod);
  }

  pause(): void {
    if (this.startedAt === null) return;
    this.paused = true;
    this.intoPeriod += performance.now() - this.startedAt;
    this.startedAt = null;
    clearTimeout(this.timer);
  }

  private arm(delay: number): void {
    this.startedAt = performance.now();
    this.timer = setTimeout(
      () => {
        this.intoPeriod = 0;
        this.arm(this.periodMs);
        this.tick();
      },
      Math.max(0, delay),
    );
  }
}

// Calls `tick` every `periodMs` of shown time while `active`.
export function useVisibleInterval(tick: () => void, periodMs: number, active: boolean): void {
  const latest = useRef(tick);
  latest.current = tick;
  useEffect(() => {
    if (!active) return;
    return runWhileVisible(new VisibleInterval(periodMs, () => latest.current()));
  }, [periodMs, active]);
}
