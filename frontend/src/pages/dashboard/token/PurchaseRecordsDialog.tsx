// The token purchase records: the valid ones, and the ended ones behind a
// toggle, dimmed.
import { useState } from 'react';
import type { PurchaseRecord } from '../../../stores/tokenStore';
import { useT, type Translate } from '../../../texts/i18n';
import Modal from '../../../app/Modal';
import { ENDED_STATUSES, grouped, VALID_STATUSES } from './tokenNames';

const GRANT_DOT: Record<string, string> = { initial: 'bg-emerald-500', purchase: 'bg-sky-500' };

function isoDate(seconds: number | undefined): string | null {
  if (!seconds || seconds <= 0) return null;
  const d = new Date(seconds * 1000);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

function source(t: Translate, r: PurchaseRecord): string {
  if (r.grant_type === 'initial') return t('platform.purchase_grant_initial');
  if ((r.name ?? '').startsWith('pack_')) return t('platform.token_pack_label');
  return r.name ?? '';
}

function Table({ records, dimmed, t }: { records: PurchaseRecord[]; dimmed?: boolean; t: Translate }) {
  return (
    <table className={`w-full text-left text-xs ${dimmed ? 'opacity-50' : ''}`} data-testid={dimmed ? 'ended-records' : 'valid-records'}>
      <thead className="text-slate-500">
        <tr>
          {['package', 'quota', 'purchased', 'expires', 'status'].map((c) => (
            <th key={c} className="py-1 pr-2 font-medium">
              {t(`platform.purchase_col_${c}`)}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {records.map((r) => (
          <tr key={r.token_id} className="border-t border-slate-100 dark:border-slate-700" data-testid="record-row">
            <td className="py-1.5 pr-2">
              <span className={`mr-1.5 inline-block h-2 w-2 rounded-full ${GRANT_DOT[r.grant_type ?? ''] ?? 'bg-slate-400'}`} />
              {source(t, r)}
            </td>
            <td className="pr-2">
              {grouped(r.remain_quota)} / {grouped(Number(r.remain_quota ?? 0) + Number(r.used_quota ?? 0))}
            </td>
            <td className="pr-2">{isoDate(r.created_time) ?? '-'}</td>
            <td className="pr-2">{isoDate(r.expired_time) ?? t('platform.purchase_no_expiry')}</td>
            <td>{t(`platform.purchase_status_${r.status}`)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export default function PurchaseRecordsDialog({ records, onClose }: { records: PurchaseRecord[]; onClose(): void }) {
  const { t } = useT();
  const [showEnded, setShowEnded] = useState(false);
  const valid = records.filter((r) => VALID_STATUSES.includes(r.status ?? ''));
  const ended = records.filter((r) => ENDED_STATUSES.includes(r.status ?? ''));
  return (
    <Modal title={t('platform.purchase_history_title')} onClose={onClose} width={560} testId="purchase-records">
      {records.length === 0 ? (
        <p className="py-6 text-center text-sm text-slate-500">{t('platform.no_purchase_records')}</p>
      ) : (
        <div className="flex flex-col gap-3">
          <Table records={valid} t={t} />
          {ended.length > 0 && (
            <button className="self-start text-xs text-sky-600 hover:underline" onClick={() => setShowEnded((s) => !s)} data-testid="toggle-ended">
              {t('platform.purchase_ended_records', { count: ended.length })}
            </button>
          )}
          {showEnded && <Table records={ended} dimmed t={t} />}
        </div>
      )}
    </Modal>
  );
}
