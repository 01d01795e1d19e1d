// The dashboard's trigger of the dashboard tour: one second after the home
// section shows for a logged-in user, once per dashboard visit. An update
// dialog that is open or about to open makes it wait for the next change of
// section or login; the configured provider and the token balance decide
// whether and how it shows.
import { useEffect, useRef } from 'react';
import { invoke } from '../../services/bridge';
import { usePlatformUpgradeStore } from '../../stores/platformUpgradeStore';
import { useSelfUpdateStore } from '../../stores/selfUpdateStore';
import { TokenStore } from '../../stores/tokenStore';
import { canShowDashboardTour } from './tourState';

export const DASHBOARD_TOUR_DELAY_MS = 1000;
export const BALANCE_LOOK_MS = 500;
export const BALANCE_LOOKS = 12;

const pause = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

function updateDialogPending(): boolean {
  const self = useSelfUpdateStore.getState();
  const platform = usePlatformUpgradeStore.getState();
  return (
    (self.hasUpdate && !['idle', 'checking', 'skipped'].includes(self.upgradePhase)) ||
    ['prompt', 'downloading', 'installing'].includes(platform.phase)
  );
}

function tokenState(): { balance: number; loading: boolean } {
  const s = TokenStore.getState() as { balance?: unknown; isLoading?: unknown };
  return { balance: typeof s.balance === 'number' ? s.balance : 0, loading: s.isLoading === true };
}

// Until the balance has been seen loading and then done, at most twelve looks.
async function settledBalance(alive: () => boolean): Promise<number> {
  let seenLoading = false;
  for (let look = 1; look <= BALANCE_LOOKS && alive(); look++) {
    const { loading } = tokenState();
    if (loading) seenLoading = true;
    else if (seenLoading) break;
    if (look < BALANCE_LOOKS) await pause(BALANCE_LOOK_MS);
  }
  return tokenState().balance;
}

async function tryDashboardTour(alive: () => boolean, openModelSection: () => void) {
  try {
    const model = await invoke<{ providerKey?: string } | null>('get_configured_model');
    if (!alive() || !canShowDashboardTour(model?.providerKey)) return;
    const balance = await settledBalance(alive);
    if (!alive()) return;
    // The tour library loads with the first tour shown.
    const { startDashboardTour } = await import('./featureTour');
    if (!alive()) return;
    startDashboardTour(balance > 0, openModelSection);
  } catch (e) {
    console.error('[tour] 控制台引导失败:', e);
  }
}

export interface DashboardTourProps {
  homeShown: boolean;
  loggedIn: boolean;
  openModelSection(): void;
}

// 'waiting' for the conditions, 'armed' during the second (an effect that
// runs again with the conditions unchanged arms again), 'done' for the visit.
type TriggerPhase = 'waiting' | 'armed' | 'done';

export function useDashboardTour({ homeShown, loggedIn, openModelSection }: DashboardTourProps): void {
  const phase = useRef<TriggerPhase>('waiting');
  const alive = useRef(true);
  const open = useRef(openModelSection);
  open.current = openModelSection;

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    if (phase.current === 'done') return;
    if (!homeShown || !loggedIn) {
      // Leaving the section or logging out within the second drops the tour.
      if (phase.current === 'armed') phase.current = 'done';
      return;
    }
    phase.current = 'armed';
    const timer = setTimeout(() => {
      if (updateDialogPending()) {
        phase.current = 'waiting';
        return;
      }
      phase.current = 'done';
      void tryDashboardTour(() => alive.current, () => open.current());
    }, DASHBOARD_TOUR_DELAY_MS);
    return () => clearTimeout(timer);
  }, [homeShown, loggedIn]);
}
