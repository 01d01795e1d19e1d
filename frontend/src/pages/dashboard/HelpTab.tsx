// The help tab: the tutorial and the way to the support staff.
import { BookOpen, Headphones } from 'lucide-react';
import { buildConfig } from '../../config/buildConfig';
import { analytics } from '../../services/analytics';
import { eventReporter } from '../../services/eventReporter';
import { openExternal } from '../../services/links';
import { useT } from '../../texts/i18n';
import { buttonClass } from '../../app/buttons';

export default function HelpTab() {
  const { t } = useT();
  const service = buildConfig.customerService;

  const openTutorial = () => {
    eventReporter.report('OPEN_HELP');
    analytics.track('feature_open', { feature: 'help' });
    openExternal(buildConfig.website.guideUrl);
  };

  const contactSupport = () => {
    eventReporter.report('OPEN_CUSTOMER_SERVICE');
    analytics.track('feature_open', { feature: 'customer_service' });
    if (service.channels.includes('email') && service.email) openExternal(`mailto:${service.email}`);
    else openExternal(service.wechatLink);
  };

  return (
    <div className="flex flex-col gap-4" data-testid="help-tab">
      <div>
        <h2 className="text-lg font-semibold">{t('dashboard.help_title')}</h2>
        <p className="text-xs text-slate-500 dark:text-slate-400">{t('dashboard.help_desc')}</p>
      </div>
      <button
        className="flex items-center gap-3 rounded-xl border border-slate-200 bg-white p-4 text-left hover:border-sky-400 dark:border-slate-700 dark:bg-slate-800"
        onClick={openTutorial}
        data-testid="help-tutorial"
      >
        <BookOpen size={20} className="text-sky-600" />
        <span>
          <span className="block text-sm font-semibold">{t('dashboard.tutorial')}</span>
          <span className="block text-xs text-slate-500 dark:text-slate-400">{t('dashboard.tutorial_desc')}</span>
        </span>
      </button>
      <section className="flex items-center gap-3 rounded-xl border border-slate-200 bg-white p-4 dark:border-slate-700 dark:bg-slate-800">
        <Headphones size={20} className="text-sky-600" />
        <div className="flex-1">
          <p className="text-sm font-semibold">{t('dashboard.need_more_help')}</p>
          <p className="text-xs text-slate-500 dark:text-slate-400" data-testid="help-service-line">
            {service.serviceHours ? `${t('dashboard.service_hours')}: ${service.serviceHours}` : (service.email ?? '')}
          </p>
        </div>
        <button className={buttonClass.primary} onClick={contactSupport} data-testid="help-contact">
          {t('dashboard.contact_support')}
        </button>
      </section>
    </div>
  );
}
