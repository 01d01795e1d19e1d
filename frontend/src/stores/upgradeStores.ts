// The self-update and platform-upgrade state. The checks come with the
// upgrade panels; until then they do nothing and the stores stay idle.
import { create } from 'zustand';

interface UpgradeState {
  phase: string;
  checkAutomatically(): Promise<void>;
  checkOnRequest(): Promise<void>;
}

export const useSelfUpdateStore = create<UpgradeState>()(() => ({
  phase: 'idle',
  async checkAutomatically() {},
  async checkOnRequest() {},
}));

export const usePlatformUpgradeStore = create<UpgradeState>()(() => ({
  phase: 'idle',
  async checkAutomatically() {},
  async checkOnRequest() {},
}));
