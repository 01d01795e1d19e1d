// Merging the quota left in fragment tokens into a valid token of the user.
import { Loader2 } from 'lucide-react';
import { useState } from 'react';
import { useAppStore } from '../../../stores/appStore';
import { TokenStore } from '../../../stores/tokenStore';
import { useT } from '../../../texts/i18n';
import { buttonClass } from '../../../app/buttons';
import Modal from '../../../app/Modal';
import { grouped, localDate, mergeTargets, tokenDisplayName } from './tokenNames';

export default function FragmentMergeDialog() {
  const { t } = useT();
  const fragments = TokenStore((s) => s.fragmentTokens);
  const records = TokenStore((s) => s.purchaseHistory);
  const merging = TokenStore((s) => s.fragmentMerging);
  const memberId = useAppStore((s) => s.memberId);
  const [target, setTarget] = useState<number | null>(null);
  const targets = mergeTargets(records, fragments);
  const dismiss = () => TokenStore.getState().dismissFragmentDialog();

  const description =
    fragments.length === 1
      ? t('platform.fragment_single_desc', {
          name: tokenDisplayName(t, fragments[0], records),
          remain: grouped(fragments[0].remain_quota),
        })
      : t('platform.fragment_multi_desc', {
          count: fragments.length,
          total: grouped(fragments.reduce((sum, f) => sum + Number(f.remain_quota ?? 0), 0)),
        });

  const merge = () => {
    if (target === null || !memberId || fragments.length === 0) return;
    void TokenStore.getState().mergeFragment(fragments[0].token_id, target, memberId);
  };

  return (
    <Modal
      title={targets.length > 0 ? t('platform.fragment_merge_title') : t('platform.fragment_exhausted_title')}
      onClose={dismiss}
      testId="fragment-merge"
    >
      <p className="text-sm text-slate-600 dark:text-slate-300">{description}</p>
      {targets.length > 0 ? (
        <fieldset className="mt-3 flex flex-col gap-2">
          <legend className="mb-1 text-sm font-medium">{t('platform.fragment_select_target')}</legend>
          {targets.map((r) => (
            <label key={r.token_id} className="flex cursor-pointer items-center gap-2 rounded-lg border border-slate-200 p-2 text-sm dark:border-slate-700">
              <input type="radio" name="merge-target" checked={target === r.token_id} onChange={() => setTarget(r.token_id)} />
              <span className="flex-1">{tokenDisplayName(t, r, records)}</span>
              <span className="text-xs text-slate-500">
                {t('platform.fragment_target_info', {
                  remain: grouped(r.remain_quota),
                  expiry: Number(r.expired_time ?? 0) > 0 ? localDate(Number(r.expired_time)) : t('platform.fragment_no_expiry'),
                })}
              </span>
            </label>
          ))}
        </fieldset>
      ) : (
        <p className="mt-3 text-sm text-slate-500">{t('platform.fragment_no_target')}</p>
      )}
      <div className="mt-4 flex justify-end gap-2">
        <button className={buttonClass.secondary} onClick={dismiss} data-testid="fragment-dismiss">
          {t('platform.fragment_dismiss')}
        </button>
        {targets.length > 0 && (
          <button className={buttonClass.primary} disabled={target === null || merging} onClick={merge} data-testid="fragment-merge-btn">
            {merging && <Loader2 size={14} className="animate-spin" />}
            {t('platform.fragment_merge_btn')}
          </button>
        )}
      </div>
    </Modal>
  );
}
