// The help page: the tutorial, customer service and the official web site.
import { BookOpen, ChevronRight, Globe, Headphones, LifeBuoy } from 'lucide-react';
import { useNavigate } from 'react-router';
import BackLink from '../../app/BackLink';
import { openCustomerService } from '../../app/frameDialogs';
import { buildConfig } from '../../config/buildConfig';
import { openExternal } from '../../services/links';
import { CUSTOMER_SERVICE } from '../../stores/appStore';
import { useT } from '../../texts/i18n';

const tileClass =
  'flex flex-col items-start gap-2 rounded-xl border border-slate-200 bg-white p-5 text-left transition-colors hover:border-sky-300 hover:bg-sky-50/40 dark:border-slate-700 dark:bg-slate-800 dark:hover:border-sky-700';

export default function HelpPage() {
  const { t } = useT();
  const navigate = useNavigate();

  return (
    <div className="mx-auto max-w-2xl px-6 py-6" data-testid="help-page">
      <BackLink label={t('common.back_home')} onClick={() => navigate('/')} className="mb-4" />
      <h1 className="text-xl font-semibold">{t('help.title')}</h1>
      <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">{t('help.subtitle')}</p>

      <button
        type="button"
        data-testid="help-tutorial"
        onClick={() => openExternal(buildConfig.website.guideUrl)}
        className="mt-6 flex w-full items-center gap-4 rounded-xl bg-gradient-to-r from-sky-600 to-cyan-500 p-5 text-left text-white shadow-sm hover:opacity-95"
      >
        <BookOpen size={28} />
        <span className="min-w-0 flex-1">
          <span className="block text-base font-semibold">{t('help.tutorial')}</span>
          <span className="block text-sm text-white/85">{t('help.tutorial_desc')}</span>
        </span>
        <ChevronRight size={20} />
      </button>

      <div className="mt-4 grid grid-cols-2 gap-4">
        <button type="button" className={tileClass} data-testid="help-online-service" onClick={openCustomerService}>
          <Headphones size={22} className="text-sky-600" />
          <span className="text-sm font-medium">{t('help.online_service')}</span>
          <span className="text-xs text-slate-500 dark:text-slate-400">
            {CUSTOMER_SERVICE.workHours || CUSTOMER_SERVICE.email}
          </span>
        </button>
        <button
          type="button"
          className={tileClass}
          data-testid="help-website"
          onClick={() => openExternal(buildConfig.website.officialUrl)}
        >
          <Globe size={22} className="text-sky-600" />
          <span className="text-sm font-medium">{t('help.website')}</span>
          <span className="text-xs text-slate-500 dark:text-slate-400">{t('help.website_desc')}</span>
        </button>
      </div>

      <div className="mt-4 flex items-center gap-4 rounded-xl border border-slate-200 bg-slate-100/70 p-5 dark:border-slate-700 dark:bg-slate-800/60">
        <LifeBuoy size={24} className="text-slate-500" />
        <div className="min-w-0 flex-1">
          <div className="text-sm font-medium">{t('help.need_more_help')}</div>
          <div className="text-xs text-slate-500 dark:text-slate-400">{t('help.contact_support_desc')}</div>
        </div>
        <button
          type="button"
          data-testid="help-contact-support"
          onClick={openCustomerService}
          className="rounded-md bg-sky-600 px-4 py-2 text-sm text-white hover:bg-sky-700"
        >
          {t('help.contact_support')}
        </button>
      </div>
    </div>
  );
}
