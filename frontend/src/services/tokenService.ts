// The AI token service's commands, each passed through unchanged.
import { invoke } from './bridge';

export const tokenService = {
  checkBridgeHealth: () => invoke('token_check_bridge_health'),
  getBalance: () => invoke('token_get_balance'),
  getModels: () => invoke('token_get_models'),
  hasToken: () => invoke<boolean>('token_has_stored_token'),
  clearToken: () => invoke('token_clear_token'),
  getPurchaseHistory: (memberId: number | null, deviceId: number | null) =>
    invoke('token_get_purchase_history', { memberId, deviceId }),
  mergeFragmentToken: (sourceTokenId: number, targetTokenId: number, memberId: number | null) =>
    invoke('token_merge_fragment', { sourceTokenId, targetTokenId, memberId }),
};
