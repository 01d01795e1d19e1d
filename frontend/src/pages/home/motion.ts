// The home page's motion, step by step (drawn by app/heldSteps.ts): each
// step holds until the next, so the window draws a few frames a second.
import type { Motion } from '../../app/heldSteps';

const lift = (px: number) => (px ? `translateY(${-px}px)` : 'none');

// The mascot's gentle bounce: 6 px in 3 px steps, a step every 0.45 s, on
// the thinking dots' beat so that while they pulse it draws in their frames.
export const BOUNCE: Motion = {
  cycleMs: 2100,
  steps: [
    { at: 0, style: { transform: lift(0) } },
    { at: 300, style: { transform: lift(3) } },
    { at: 750, style: { transform: lift(6) } },
    { at: 1200, style: { transform: lift(3) } },
    { at: 1650, style: { transform: lift(0) } },
  ],
};

// A thinking dot swells and fades in four 0.15 s steps, then rests until its
// 1.2 s cycle ends; the three dots start 0, 0.15 and 0.3 s apart, so their
// steps share frames and the bubble draws six frames a cycle.
const PULSE = [
  ['0.25', 'scale(0.8)'],
  ['0.6', 'scale(0.9)'],
  ['1', 'scale(1)'],
  ['0.6', 'scale(0.9)'],
  ['0.25', 'scale(0.8)'],
] as const;
export const DOT_OFFSETS_MS = [0, 150, 300];
export const THINKING_DOTS: Motion[] = DOT_OFFSETS_MS.map((delayMs) => ({
  cycleMs: 1200,
  delayMs,
  steps: PULSE.map(([opacity, transform], i) => ({ at: i * 150, style: { opacity, transform } })),
}));

// A message rises into place: drawn half-way first, in place 0.15 s later.
export const RISE: Motion = {
  steps: [
    { at: 0, style: { opacity: '0.5', transform: 'translateY(4px)' } },
    { at: 150, style: {} },
  ],
};

// A new scene fades in: half-way first, whole 0.15 s later.
export const FADE_IN: Motion = {
  steps: [
    { at: 0, style: { opacity: '0.5' } },
    { at: 150, style: {} },
  ],
};
