// Asked before a chat on the built-in platform when the quota left is only
// fragments, or the current token is nearly used up.
import { TokenStore } from '../../stores/tokenStore';
import { useT } from '../../texts/i18n';
import { buttonClass } from '../../app/buttons';
import Modal from '../../app/Modal';
import type { FragmentChoice } from './openChat';
import { mergeTargets } from './token/tokenNames';

export default function FragmentWarningDialog({ onChoice }: { onChoice(choice: FragmentChoice): void }) {
  const { t } = useT();
  const fragmentTokens = TokenStore((s) => s.fragmentTokens);
  const purchaseHistory = TokenStore((s) => s.purchaseHistory);
  const canMerge = fragmentTokens.length > 0 && mergeTargets(purchaseHistory, fragmentTokens).length > 0;
  return (
    <Modal title={t('platform.fragment_warning_title')} onClose={() => onChoice('cancel')} testId="fragment-warning">
      <p className="mb-4 text-sm text-slate-600 dark:text-slate-300">{t('platform.fragment_warning_body')}</p>
      <div className="flex justify-end gap-2">
        <button className={buttonClass.secondary} onClick={() => onChoice('cancel')}>
          {t('common.cancel')}
        </button>
        <button className={buttonClass.secondary} onClick={() => onChoice('continue')} data-testid="fragment-continue">
          {t('platform.fragment_warning_continue')}
        </button>
        {canMerge && (
          <button className={buttonClass.primary} onClick={() => onChoice('merge')} data-testid="fragment-merge-entry">
            {t('platform.fragment_merge_entry')}
          </button>
        )}
      </div>
    </Modal>
  );
}
