// Hands the deploy tour to the deploy wizard's trigger. The tour itself
// (and the tour library) loads only when it is first started.
import { registerDeployTour } from '../deploy/deployTour';
import { canShowDeployTour } from './tourState';

export function registerTours(): void {
  registerDeployTour({
    canShow: canShowDeployTour,
    start: (onComplete, onDismiss) => {
      import('./featureTour').then(
        (m) => m.startDeployTour(onComplete, onDismiss),
        (e) => console.error('[tour] 部署引导启动失败:', e),
      );
    },
  });
}
