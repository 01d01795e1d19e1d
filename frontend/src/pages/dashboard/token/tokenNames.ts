// Shared rules of the token panels: which purchase records take a merge,
// which are valid or ended, and how a token is named.
import type { Translate } from '../../../texts/i18n';
import type { FragmentToken, PurchaseRecord } from '../../../stores/tokenStore';

export const VALID_STATUSES = ['active', 'expiring_soon', 'nearly_consumed'];
export const ENDED_STATUSES = ['expired', 'consumed', 'disabled'];
const MERGE_TARGET_STATUSES = ['active', 'expiring_soon'];

export function mergeTargets(records: PurchaseRecord[], fragments: FragmentToken[]): PurchaseRecord[] {
  const fragmentIds = new Set(fragments.map((f) => f.token_id));
  return records.filter((r) => MERGE_TARGET_STATUSES.includes(r.status ?? '') && !fragmentIds.has(r.token_id));
}

export function grouped(n: number | undefined): string {
  return Math.round(Number(n ?? 0)).toLocaleString();
}

export function localDate(seconds: number): string {
  return new Date(seconds * 1000).toLocaleDateString();
}

export function tokenDisplayName(
  t: Translate,
  token: { token_id: number; name?: string },
  records: PurchaseRecord[],
): string {
  const record = records.find((r) => r.token_id === token.token_id);
  if (!record) return token.name ?? '';
  const created = Number(record.created_time ?? 0);
  const date = created > 0 ? localDate(created) : null;
  if (record.grant_type === 'purchase')
    return date ? t('platform.token_name_purchase', { date }) : t('platform.token_name_purchase_no_date');
  if (record.grant_type === 'initial') return t('platform.token_name_initial');
  return date ? t('platform.token_name_default', { date }) : t('platform.token_name_default_no_date');
}
