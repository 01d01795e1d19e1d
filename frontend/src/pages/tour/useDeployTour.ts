// The deploy wizard's trigger of the deploy tour: 600 ms after the
// configuration step starts running, once per wizard visit, and only while
// no provider is chosen by then.
import { useEffect, useRef } from 'react';
import { startDeployTour } from './featureTour';
import { canShowDeployTour } from './tourState';

export const DEPLOY_TOUR_DELAY_MS = 600;

// 'waiting' until the step runs, 'armed' while the delay runs (an effect
// that runs again, as React may do, arms again), 'done' for the visit.
type TriggerPhase = 'waiting' | 'armed' | 'done';

export function useDeployTour(stepRunning: boolean, providerSelected: boolean): void {
  const phase = useRef<TriggerPhase>('waiting');
  const selected = useRef(providerSelected);
  selected.current = providerSelected;

  useEffect(() => {
    if (phase.current === 'done') return;
    if (!stepRunning) {
      if (phase.current === 'armed') phase.current = 'done';
      return;
    }
    phase.current = 'armed';
    const timer = setTimeout(() => {
      phase.current = 'done';
      if (!selected.current && canShowDeployTour()) startDeployTour();
    }, DEPLOY_TOUR_DELAY_MS);
    return () => clearTimeout(timer);
  }, [stepRunning]);
}
