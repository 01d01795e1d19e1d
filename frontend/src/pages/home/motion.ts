// The home page's motion, step by step (drawn by app/heldSteps.ts): each
// step holds until the next, so the window draws a few frames a second.
import type { Motion } from '../../app/heldSteps';

const lift = (px: number) => (px ? `translateY(${-px}px)` : 'none');

// The mascot's gentle bounce: 6 px in 2 px steps over 2 s, held longer at the
// top and bottom.
export const BOUNCE: Motion = {
  cycleMs: 2000,
  steps: [
    { at: 0, style: { transform: lift(0) } },
    { at: 300, style: { transform: lift(2) } },
    { at: 540, style: { transform: lift(4) } },
    { at: 800, style: { transform: lift(6) } },
    { at: 1200, style: { transform: lift(4) } },
    { at: 1460, style: { transform: lift(2) } },
    { at: 1700, style: { transform: lift(0) } },
  ],
};

// A thinking dot pulses in 0.15 s steps over 1.2 s; the three dots start 0,
// 0.15 and 0.3 s apart, so all three change in the same frame.
const PULSE = [
  ['0.25', 'scale(0.8)'],
  ['0.5', 'scale(0.87)'],
  ['0.8', 'scale(0.95)'],
  ['1', 'scale(1)'],
  ['0.8', 'scale(0.95)'],
  ['0.5', 'scale(0.87)'],
  ['0.25', 'scale(0.8)'],
] as const;
export const DOT_OFFSETS_MS = [0, 150, 300];
export const THINKING_DOTS: Motion[] = DOT_OFFSETS_MS.map((delayMs) => ({
  cycleMs: 1200,
  delayMs,
  steps: PULSE.map(([opacity, transform], i) => ({ at: i * 150, style: { opacity, transform } })),
}));

// A message rises into place in three steps over 0.3 s.
export const RISE: Motion = {
  steps: [
    { at: 0, style: { opacity: '0', transform: 'translateY(8px)' } },
    { at: 100, style: { opacity: '0.6', transform: 'translateY(3px)' } },
    { at: 200, style: { opacity: '0.9', transform: 'translateY(1px)' } },
    { at: 300, style: {} },
  ],
};

// A new scene fades in over 0.2 s in two steps.
export const FADE_IN: Motion = {
  steps: [
    { at: 0, style: { opacity: '0' } },
    { at: 100, style: { opacity: '0.7' } },
    { at: 200, style: {} },
  ],
};
