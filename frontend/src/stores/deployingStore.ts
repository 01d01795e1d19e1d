// Whether a deployment is being run or about to be run; the dashboard does not
// poll the Gateway while it is set.
import { create } from 'zustand';

interface DeployingState {
  deploying: boolean;
  setDeploying(flag: boolean): void;
}

export const useDeployingStore = create<DeployingState>()((set) => ({
  deploying: false,
  setDeploying(flag) {
    set({ deploying: flag });
  },
}));
