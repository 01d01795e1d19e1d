// The user's AI token on the built-in platform: balance and fragments, the
// platform's models and the purchase records. Token calls never throw into
// the screens: a failure records `error` or keeps the old values.
import { create } from 'zustand';
import { analytics } from '../services/analytics';
import { errorText } from '../services/bridge';
import { eventReporter } from '../services/eventReporter';
import { orderModels, pickTierDefault } from '../services/remoteConfig';
import { StorageKeys, writeText } from '../services/storage';
import { tokenService } from '../services/tokenService';

export interface FragmentToken {
  token_id: number;
  name?: string;
  remain_quota?: number;
}

export interface TokenTier {
  label?: string;
  tier_name?: string;
  input_ratio?: number;
}

export interface TokenModel {
  id: string;
  model_ratio?: number;
  billing_mode?: string;
  min_ratio?: number;
  max_ratio?: number;
  tiers?: TokenTier[];
}

export interface PurchaseRecord {
  token_id: number;
  name?: string;
  grant_type?: string;
  status?: string;
  remain_quota?: number;
  used_quota?: number;
  created_time?: number;
  expired_time?: number;
}

interface BalanceReply {
  balance?: number;
  usedQuota?: number;
  totalValidTokens?: number;
  fragmentQuota?: number;
  currentUsedQuota?: number;
  currentExpiredTime?: number;
  isFragmentActive?: boolean;
  fragmentTokens?: FragmentToken[];
}

const BALANCE_INITIAL = {
  balance: 0,
  usedQuota: 0,
  currentUsedQuota: 0,
  currentExpiredTime: -1,
  fragmentQuota: 0,
  isFragmentActive: false,
  fragmentTokens: [] as FragmentToken[],
};

type BalanceFields = typeof BALANCE_INITIAL;

export interface TokenState extends BalanceFields {
  hasToken: boolean;
  isLoading: boolean;
  error: string | null;
  models: TokenModel[];
  modelsLoading: boolean;
  bridgeAvailable: boolean | null;
  bridgeChecking: boolean;
  purchaseHistory: PurchaseRecord[];
  purchaseHistoryLoading: boolean;
  showFragmentDialog: boolean;
  fragmentMerging: boolean;
  lastBalanceFetchedAt: number;
  conversedSinceLastFetch: boolean;

  checkBridgeHealth(): Promise<boolean>;
  fetchBalance(): Promise<void>;
  silentFetchBalance(): Promise<number | null>;
  fetchModels(): Promise<void>;
  checkToken(): Promise<void>;
  clearToken(): Promise<void>;
  resetState(): void;
  fetchPurchaseHistory(memberId?: number | null, deviceId?: number | null): Promise<void>;
  mergeFragment(sourceTokenId: number, targetTokenId: number, memberId: number | null): Promise<boolean>;
  markConversed(): void;
  openFragmentDialog(): void;
  dismissFragmentDialog(): void;
}

const num = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

function balanceFields(reply: BalanceReply): BalanceFields {
  return {
    balance: num(reply?.balance, 0),
    usedQuota: num(reply?.usedQuota, 0),
    currentUsedQuota: num(reply?.currentUsedQuota, 0),
    currentExpiredTime: num(reply?.currentExpiredTime, -1),
    fragmentQuota: num(reply?.fragmentQuota, 0),
    isFragmentActive: reply?.isFragmentActive === true,
    fragmentTokens: Array.isArray(reply?.fragmentTokens) ? reply.fragmentTokens : [],
  };
}

const CLEARED = { hasToken: false, ...BALANCE_INITIAL, models: [] as TokenModel[], purchaseHistory: [] as PurchaseRecord[] };

export const TokenStore = create<TokenState>()((set, get) => ({
  ...BALANCE_INITIAL,
  hasToken: false,
  isLoading: false,
  error: null,
  models: [],
  modelsLoading: false,
  bridgeAvailable: null,
  bridgeChecking: false,
  purchaseHistory: [],
  purchaseHistoryLoading: false,
  showFragmentDialog: false,
  fragmentMerging: false,
  lastBalanceFetchedAt: 0,
  conversedSinceLastFetch: false,

  async checkBridgeHealth() {
    set({ bridgeChecking: true });
    const started = Date.now();
    let available = false;
    try {
      available = (await tokenService.checkBridgeHealth()) === true;
    } catch {
      available = false;
    }
    set({ bridgeAvailable: available, bridgeChecking: false });
    if (!available) {
      eventReporter.report('TOKEN_BRIDGE_HEALTH_FAIL');
      analytics.track('token_bridge', { status: 'fail', latency_ms: Date.now() - started });
    }
    return available;
  },

  async fetchBalance() {
    set({ isLoading: true, error: null });
    try {
      const reply = (await tokenService.getBalance()) as BalanceReply;
      const fields = balanceFields(reply);
      set({ ...fields, hasToken: true, lastBalanceFetchedAt: Date.now(), conversedSinceLastFetch: false });
      eventReporter.report('TOKEN_BALANCE_VIEW');
      analytics.track('token_balance', {
        action: 'fetch',
        balance: fields.balance,
        fragment_quota: fields.fragmentQuota,
        token_count: reply?.totalValidTokens,
      });
      if (fields.balance <= 0 && fields.fragmentTokens.length === 0) {
        eventReporter.report('TOKEN_BALANCE_INSUFFICIENT');
        analytics.track('token_balance', { action: 'insufficient', balance: 0 });
      }
    } catch (e) {
      set({ error: errorText(e), ...BALANCE_INITIAL, hasToken: false });
    } finally {
      set({ isLoading: false });
    }
  },

  async silentFetchBalance() {
    try {
      const fields = balanceFields((await tokenService.getBalance()) as BalanceReply);
      set({ ...fields, hasToken: true, lastBalanceFetchedAt: Date.now(), conversedSinceLastFetch: false });
      return fields.balance;
    } catch {
      return null;
    }
  },

  async fetchModels() {
    set({ modelsLoading: true });
    try {
      const reply = (await tokenService.getModels()) as { data?: TokenModel[] };
      const data = Array.isArray(reply?.data) ? reply.data.filter((m) => typeof m?.id === 'string') : [];
      const pinned = pickTierDefault(get().balance, data.map((m) => m.id));
      set({ models: orderModels(data, pinned) });
    } catch {
      // The old list stays.
    } finally {
      set({ modelsLoading: false });
    }
  },

  async checkToken() {
    try {
      set({ hasToken: (await tokenService.hasToken()) === true });
    } catch {
      set({ hasToken: false });
    }
  },

  async clearToken() {
    try {
      await tokenService.clearToken();
    } catch (e) {
      console.error('[TokenStore] token_clear_token 失败:', e);
    }
    set(CLEARED);
  },

  resetState() {
    set({ ...CLEARED, error: null });
  },

  async fetchPurchaseHistory(memberId, deviceId) {
    set({ purchaseHistoryLoading: true });
    try {
      const reply = (await tokenService.getPurchaseHistory(memberId ?? null, deviceId ?? null)) as {
        records?: PurchaseRecord[];
      };
      set({ purchaseHistory: Array.isArray(reply?.records) ? reply.records : [] });
    } catch {
      // The old list stays.
    } finally {
      set({ purchaseHistoryLoading: false });
    }
  },

  async mergeFragment(sourceTokenId, targetTokenId, memberId) {
    set({ fragmentMerging: true });
    analytics.track('token_fragment', { action: 'merge_start' });
    try {
      await tokenService.mergeFragmentToken(sourceTokenId, targetTokenId, memberId);
      set({ showFragmentDialog: false });
      await Promise.all([get().fetchBalance(), get().fetchPurchaseHistory(memberId)]);
      eventReporter.report('TOKEN_FRAGMENT_MERGE_SUCCESS');
      analytics.track('token_fragment', { action: 'merge_success' });
      return true;
    } catch (e) {
      const error = errorText(e);
      set({ error });
      eventReporter.report('TOKEN_FRAGMENT_MERGE_FAIL');
      analytics.track('token_fragment', { action: 'merge_fail', error });
      return false;
    } finally {
      set({ fragmentMerging: false });
    }
  },

  markConversed() {
    set({ conversedSinceLastFetch: true });
  },
  openFragmentDialog() {
    set({ showFragmentDialog: true });
  },
  dismissFragmentDialog() {
    writeText(StorageKeys.fragmentDialogDismissed, '1', 'session');
    set({ showFragmentDialog: false });
  },
}));
