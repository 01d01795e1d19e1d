// The notice a user accepts before a community skill is installed.
import { AlertTriangle } from 'lucide-react';
import Modal from '../../app/Modal';
import { useT } from '../../texts/i18n';

export default function RiskDialog({
  open,
  accepted,
  onAccept,
  onCancel,
  onConfirm,
}: {
  open: boolean;
  accepted: boolean;
  onAccept(on: boolean): void;
  onCancel(): void;
  onConfirm(): void;
}) {
  const { t } = useT();
  return (
    <Modal
      open={open}
      onClose={onCancel}
      testId="skill-risk"
      title={
        <span className="flex items-center gap-2">
          <AlertTriangle size={18} className="text-amber-500" />
          {t('skills.risk_title')}
        </span>
      }
    >
      <p className="text-sm text-slate-600 dark:text-slate-300">{t('skills.risk_body')}</p>
      <label className="mt-4 flex items-center gap-2 text-sm">
        <input
          type="checkbox"
          checked={accepted}
          onChange={(e) => onAccept(e.target.checked)}
          data-testid="skill-risk-accept"
        />
        {t('skills.risk_accept')}
      </label>
      <div className="mt-5 flex justify-end gap-2">
        <button
          type="button"
          onClick={onCancel}
          className="rounded-md border border-slate-200 px-3 py-1.5 text-sm hover:bg-slate-50 dark:border-slate-600 dark:hover:bg-slate-700"
        >
          {t('skills.cancel')}
        </button>
        <button
          type="button"
          disabled={!accepted}
          onClick={onConfirm}
          data-testid="skill-risk-confirm"
          className="rounded-md bg-sky-600 px-3 py-1.5 text-sm text-white hover:bg-sky-700 disabled:opacity-50"
        >
          {t('skills.confirm_install')}
        </button>
      </div>
    </Modal>
  );
}
