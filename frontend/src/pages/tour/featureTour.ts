// The two one-step feature tours on the product-tour library: the deploy
// tour on the wizard's provider field and the dashboard tour's centred
// announcement. How each tour ends is stored and reported here.
import { driver, type Config, type DriveStep } from 'driver.js';
import 'driver.js/dist/driver.css';
import './tour.css';
import { analytics } from '../../services/analytics';
import { reportEvent } from '../../services/eventReporter';
import { t } from '../../texts/i18n';
import { markTourShown, markTourStarted } from './tourState';

const SHARED: Config = {
  animate: true,
  overlayColor: 'rgba(0, 0, 0, 0.6)',
  overlayOpacity: 1,
  stagePadding: 8,
  stageRadius: 12,
  allowClose: true,
  popoverClass: 'ai-tour-popover',
  showButtons: ['next', 'close'],
};

type Scene = 'deploy' | 'dashboard';

function report(code: 'FEATURE_TOUR_SHOW' | 'FEATURE_TOUR_DISMISS' | 'FEATURE_TOUR_COMPLETE', scene: Scene, action: string) {
  reportEvent(code);
  analytics.track('feature_tour', { scene, action });
}

// Shows one step; `ended(viaButton)` runs once, after the tour has closed,
// however it was closed. The endings are caught where they start, since the
// library reports a finished closing only after its opening animation.
function showStep(step: DriveStep, ended: (viaButton: boolean) => void) {
  let over = false;
  const end = (viaButton: boolean) => {
    if (over) return;
    over = true;
    tour.destroy();
    ended(viaButton);
  };
  const tour = driver({
    ...SHARED,
    steps: [step],
    onNextClick: () => end(true),
    onDestroyStarted: () => end(false),
  });
  tour.drive();
}

export function startDeployTour(onComplete?: () => void, onDismiss?: () => void): void {
  markTourStarted();
  try {
    showStep(
      {
        element: '[data-tour="platform-provider"]',
        popover: {
          title: t('tour.deploy_title'),
          description: t('tour.deploy_desc'),
          side: 'bottom',
          align: 'start',
          nextBtnText: t('tour.done'),
          doneBtnText: t('tour.done'),
        },
      },
      () => {
        markTourShown({ deployTourShown: true });
        report('FEATURE_TOUR_DISMISS', 'deploy', 'dismiss');
        onDismiss?.();
        report('FEATURE_TOUR_COMPLETE', 'deploy', 'complete');
        onComplete?.();
      },
    );
    report('FEATURE_TOUR_SHOW', 'deploy', 'show');
  } catch (e) {
    console.error('[tour] 部署引导启动失败:', e);
  }
}

export function startDashboardTour(hasQuota: boolean, onGoConfigure: () => void, onDismiss?: () => void): void {
  markTourStarted();
  const button = hasQuota ? t('tour.go_configure') : t('tour.go_explore');
  showStep(
    {
      popover: {
        title: hasQuota ? t('tour.dashboard_title') : t('tour.dashboard_no_quota_title'),
        description: hasQuota ? t('tour.dashboard_desc') : t('tour.dashboard_no_quota_desc'),
        nextBtnText: button,
        doneBtnText: button,
      },
    },
    (viaButton) => {
      markTourShown({ dashboardTourShown: true });
      if (viaButton) {
        onGoConfigure();
        report('FEATURE_TOUR_COMPLETE', 'dashboard', 'go_configure');
      } else {
        report('FEATURE_TOUR_DISMISS', 'dashboard', 'dismiss');
        onDismiss?.();
      }
    },
  );
  report('FEATURE_TOUR_SHOW', 'dashboard', 'show');
}
