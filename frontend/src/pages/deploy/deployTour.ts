// When the deploy wizard offers its product tour: once per visit, 600 ms
// after the configuration step begins, and only while the user has not
// picked a provider (the built-in platform's preselection is not a pick).
// The tour itself (overlay, popover, its once-per-PC state) is provided by
// the product-tour module, which registers itself here.

export interface DeployTourProvider {
  canShow(): boolean;
  start(onComplete: () => void, onDismiss: () => void): void;
}

let provider: DeployTourProvider | null = null;

export function registerDeployTour(tour: DeployTourProvider | null): void {
  provider = tour;
}

export const DEPLOY_TOUR_DELAY_MS = 600;

export class DeployTourTrigger {
  private scheduled = false;
  private timer: ReturnType<typeof setTimeout> | null = null;

  // `userPicked` is asked when the delay ends.
  schedule(userPicked: () => boolean): void {
    if (this.scheduled) return;
    this.scheduled = true;
    this.timer = setTimeout(() => {
      this.timer = null;
      if (userPicked() || !provider) return;
      try {
        if (provider.canShow()) provider.start(() => {}, () => {});
      } catch (e) {
        console.error('[deploy] 引导启动失败:', e);
      }
    }, DEPLOY_TOUR_DELAY_MS);
  }

  cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}
