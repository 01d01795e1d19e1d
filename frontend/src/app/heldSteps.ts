// Motion drawn in held steps by a timer: each step sets the element's
// opacity and transform once, so the window draws one frame per step and
// nothing in between; the page's motions share one timer and a repeating
// one keeps to its beat (see motionClock.ts). A CSS animation, even one in steps(), keeps WebKit
// resolving the page's animations every frame while it runs (and an ended one
// held by its fill mode goes on doing so); without compositing that cost about
// as much again as the drawn steps themselves. Like the page's other timed
// steps, the motion counts only shown time: hidden to the tray or minimised
// it holds its step; it is left out for users who ask for less motion.
import { useLayoutEffect, type RefObject } from 'react';
import { motionClock, SLACK_MS, type MotionClock, type Wakeable } from './motionClock';
import { runWhileVisible } from './visibility';

export interface HeldStyle {
  opacity?: string;
  transform?: string;
}

export interface HeldStep {
  at: number; // ms from the motion's start
  style: HeldStyle;
}

export interface Motion {
  steps: HeldStep[]; // in time order, the first at 0
  cycleMs?: number; // repeats with this period; without it the last step stays
  delayMs?: number; // the element keeps its own style until then
}

const BEFORE_START = -1;

export class HeldSteps implements Wakeable {
  private elapsed = 0;
  private startedAt: number | null = null;
  private shown: string | null = null;

  constructor(
    private readonly element: HTMLElement,
    private readonly motion: Motion,
    private readonly clock: MotionClock = motionClock,
  ) {
    this.draw();
  }

  resume(): void {
    if (this.startedAt !== null) return;
    this.startedAt = performance.now();
    this.draw();
    this.armNext();
  }

  pause(): void {
    if (this.startedAt === null) return;
    this.elapsed = this.now();
    this.startedAt = null;
    this.clock.cancel(this);
  }

  wake(): void {
    this.draw();
    this.armNext();
  }

  private now(): number {
    return this.startedAt === null ? this.elapsed : this.elapsed + performance.now() - this.startedAt;
  }

  // Time into the current cycle, negative before the delay has passed.
  private position(): number {
    const t = this.now() - (this.motion.delayMs ?? 0);
    if (t < 0 || !this.motion.cycleMs) return t;
    return t % this.motion.cycleMs;
  }

  private stepAt(position: number): number {
    if (position + SLACK_MS < 0) return BEFORE_START;
    let index = 0;
    this.motion.steps.forEach((step, i) => {
      if (step.at <= position + SLACK_MS) index = i;
    });
    return index;
  }

  // Touches the element only when its look changes (a step may repeat the
  // previous one, as the bounce's last and first do).
  private draw(): void {
    const index = this.stepAt(this.position());
    const style = index === BEFORE_START ? {} : this.motion.steps[index].style;
    const look = `${style.opacity ?? ''}|${style.transform ?? ''}`;
    if (look === this.shown) return;
    this.shown = look;
    this.element.style.opacity = style.opacity ?? '';
    this.element.style.transform = style.transform ?? '';
  }

  // Sleeps until the next step is due.
  private armNext(): void {
    const position = this.position();
    let wait: number | undefined;
    if (position + SLACK_MS < 0) wait = -position;
    else {
      const next = this.motion.steps.find((step) => step.at > position + SLACK_MS);
      if (next) wait = next.at - position;
      else if (this.motion.cycleMs) wait = this.motion.cycleMs - position;
    }
    if (wait === undefined) return;
    this.clock.wakeAt(this, performance.now() + wait, this.motion.cycleMs !== undefined);
  }
}

export function reducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

// Plays `motion` on the element of `ref` while it is mounted.
export function useHeldSteps(ref: RefObject<HTMLElement | null>, motion: Motion | null): void {
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || !motion || reducedMotion()) return;
    const stop = runWhileVisible(new HeldSteps(element, motion));
    return () => {
      stop();
      element.style.opacity = '';
      element.style.transform = '';
    };
  }, [ref, motion]);
}
