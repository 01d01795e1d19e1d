// One timer for every held-step motion of the page. Without compositing each
// drawn frame costs the window about the same whatever changed in it, so the
// steps of motions that run at once should land in the same frames: a
// repeating motion's steps keep to a shared beat (the thinking dots' 150 ms
// step), and one timer wakes every motion that is due, in one task.
export const BEAT_MS = 150;

export interface Wakeable {
  wake(): void;
}

// A step due up to this early is drawn now: timers fire a little late, never
// much early, and the steps are at least a beat apart. A woken motion takes
// its step with the same slack, or it would only ask to be woken again.
export const SLACK_MS = 1;

export function onBeat(at: number): number {
  return Math.ceil(at / BEAT_MS - 1e-9) * BEAT_MS;
}

export class MotionClock {
  private readonly due = new Map<Wakeable, number>();
  private timer: ReturnType<typeof setTimeout> | undefined;
  private timerAt = Infinity;

  // Wakes `who` at `at` (performance.now() time), or at the first beat from
  // then on; replaces an earlier request of the same one.
  wakeAt(who: Wakeable, at: number, keepToBeat: boolean): void {
    this.due.set(who, keepToBeat ? onBeat(at) : at);
    this.arm();
  }

  cancel(who: Wakeable): void {
    if (this.due.delete(who)) this.arm();
  }

  private arm(): void {
    let next = Infinity;
    for (const at of this.due.values()) next = Math.min(next, at);
    if (next === this.timerAt) return;
    clearTimeout(this.timer);
    this.timer = undefined;
    this.timerAt = next;
    if (next === Infinity) return;
    this.timer = setTimeout(() => this.fire(), Math.max(0, next - performance.now()));
  }

  private fire(): void {
    this.timer = undefined;
    this.timerAt = Infinity;
    const now = performance.now();
    const ready = [...this.due].filter(([, at]) => at <= now + SLACK_MS).map(([who]) => who);
    for (const who of ready) this.due.delete(who);
    for (const who of ready) who.wake();
    this.arm();
  }
}

export const motionClock = new MotionClock();
