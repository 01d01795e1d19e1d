// The customer-service dialog: the maker's contact channels listed by the
// build (e-mail, WeChat, QQ, in that order) and the service hours.
import { Mail, MessageCircle } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { toast } from 'sonner';
import { copyText } from '../services/clipboard';
import { openExternal } from '../services/window';
import { CUSTOMER_SERVICE } from '../stores/appStore';
import { useT } from '../texts/i18n';
import Modal from './Modal';

const COPIED_MS = 2000;

const buttonClass =
  'rounded-md border border-slate-200 px-3 py-1.5 text-xs hover:bg-slate-50 dark:border-slate-600 dark:hover:bg-slate-700';
const primaryClass = 'rounded-md bg-sky-600 px-3 py-1.5 text-xs text-white hover:bg-sky-700';
const sectionClass = 'rounded-xl border border-slate-200 p-4 dark:border-slate-700';

export default function CustomerServiceDialog({ open, onClose }: { open: boolean; onClose(): void }) {
  const { t } = useT();
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const cs = CUSTOMER_SERVICE;
  const listed = (channel: string) => (cs.channels as string[]).includes(channel);

  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = (text: string, doneKey: string) => {
    if (!copyText(text)) {
      toast.error(t('customer_service.copy_failed'));
      return;
    }
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    toast.success(t(doneKey));
  };

  const copyLabel = (key: string) => (copied ? t('common.copied') : t(key));
  const open_ = (url: string) => void openExternal(url).catch(() => {});

  return (
    <Modal open={open} onClose={onClose} title={t('customer_service.title')} testId="customer-service-dialog">
      <div className="flex flex-col gap-3">
        {listed('email') && (
          <section className={sectionClass} data-testid="cs-email">
            <div className="flex items-center gap-2 font-medium">
              <Mail size={16} className="text-sky-600" />
              {t('customer_service.email_title')}
            </div>
            <p className="mt-1 text-xs text-slate-500">{t('customer_service.email_desc')}</p>
            <p className="mt-2 text-sm">
              {t('customer_service.email_address')}: <span className="font-mono">{cs.email}</span>
            </p>
            <div className="mt-3 flex gap-2">
              <button type="button" className={buttonClass} onClick={() => copy(cs.email, 'customer_service.email_copied')}>
                {copyLabel('customer_service.email_copy')}
              </button>
              <button type="button" className={primaryClass} onClick={() => open_(`mailto:${cs.email}`)}>
                {t('customer_service.email_send')}
              </button>
            </div>
          </section>
        )}
        {listed('wechat') && (
          <section className={sectionClass} data-testid="cs-wechat">
            <div className="flex items-center gap-2 font-medium">
              <MessageCircle size={16} className="text-green-600" />
              {t('customer_service.wechat')}
              <span className="rounded bg-orange-100 px-1.5 text-[11px] text-orange-600">{t('common.recommend')}</span>
            </div>
            <div className="mt-3 flex items-center gap-4">
              <img
                src={cs.wechatQrImage}
                alt={t('customer_service.wechat_qr_alt')}
                className="h-24 w-24 rounded-md border border-slate-200 dark:border-slate-600"
              />
              <div className="flex flex-col items-start gap-2">
                <p className="text-xs whitespace-pre-line text-slate-600 dark:text-slate-300">
                  {t('customer_service.wechat_instruction')}
                </p>
                <button type="button" className={primaryClass} onClick={() => open_(cs.wechatLink)}>
                  {t('customer_service.wechat_dialog')}
                </button>
                <p className="text-[11px] text-slate-400">{t('customer_service.wechat_note')}</p>
              </div>
            </div>
          </section>
        )}
        {listed('qq') && (
          <section className={sectionClass} data-testid="cs-qq">
            <div className="font-medium">{t('customer_service.qq')}</div>
            <div className="mt-2 flex items-center gap-2 text-sm">
              <span className="text-slate-500">{t('customer_service.qq_number')}</span>
              <span className="font-mono" data-testid="cs-qq-number">
                {cs.qq}
              </span>
              <button
                type="button"
                className={buttonClass}
                data-testid="cs-qq-copy"
                onClick={() => copy(cs.qq, 'customer_service.qq_copied')}
              >
                {copyLabel('common.copy')}
              </button>
              <button type="button" className={primaryClass} onClick={() => open_(cs.qqLink)}>
                {t('customer_service.qq_online')}
              </button>
            </div>
          </section>
        )}
        {(cs.workHours || cs.note) && (
          <section className="rounded-xl bg-slate-50 p-4 text-xs dark:bg-slate-900/60" data-testid="cs-hours">
            <div className="font-medium text-slate-700 dark:text-slate-200">{t('customer_service.service_hours')}</div>
            {cs.workHours && <p className="mt-1 text-slate-600 dark:text-slate-300">{cs.workHours}</p>}
            {cs.note && <p className="mt-1 text-slate-400">{cs.note}</p>}
          </section>
        )}
      </div>
    </Modal>
  );
}
