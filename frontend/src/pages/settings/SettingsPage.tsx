// The settings page: start at login, close to tray, news push and, in
// editions with the self-update, the automatic update check. A switch shows
// its new value at once and goes back to the old one when the write fails.
import { Loader2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router';
import BackLink from '../../app/BackLink';
import { hasFeature } from '../../config/buildConfig';
import { useSelfUpdateStore } from '../../stores/upgradeStores';
import { useT } from '../../texts/i18n';
import {
  DEFAULT_SETTINGS,
  readAutoUpdate,
  readSettings,
  writeAutoUpdate,
  writeSetting,
  type SettingsValues,
} from './settingsValues';
import Switch from './Switch';

function Row({ label, desc, children }: { label: string; desc: string; children: React.ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4 py-4" data-testid="settings-row">
      <div className="min-w-0">
        <div className="text-sm font-medium text-slate-800 dark:text-slate-100">{label}</div>
        <div className="mt-0.5 text-xs text-slate-500 dark:text-slate-400">{desc}</div>
      </div>
      <div className="flex shrink-0 items-center gap-3">{children}</div>
    </div>
  );
}

export default function SettingsPage() {
  const { t } = useT();
  const navigate = useNavigate();
  const [values, setValues] = useState<SettingsValues>(DEFAULT_SETTINGS);
  const [loaded, setLoaded] = useState(false);
  const [autoUpdate, setAutoUpdate] = useState(readAutoUpdate);
  const checking = useSelfUpdateStore((s) => s.upgradePhase === 'checking');

  useEffect(() => {
    let live = true;
    readSettings().then((read) => {
      if (!live) return;
      setValues(read);
      setLoaded(true);
    });
    return () => {
      live = false;
    };
  }, []);

  const change = (name: keyof SettingsValues, next: boolean) => {
    const old = values[name];
    setValues((v) => ({ ...v, [name]: next }));
    writeSetting(name, next).catch(() => setValues((v) => ({ ...v, [name]: old })));
  };

  const row = (name: keyof SettingsValues, key: string) => (
    <Row label={t(`settings.${key}`)} desc={t(`settings.${key}_desc`)}>
      <Switch
        checked={values[name]}
        disabled={!loaded}
        onChange={(next) => change(name, next)}
        label={key}
        testId={`switch-${key}`}
      />
    </Row>
  );

  return (
    <div className="mx-auto max-w-2xl px-6 py-6" data-testid="settings-page">
      <BackLink label={t('common.back')} onClick={() => navigate(-1)} className="mb-4" />
      <h1 className="text-xl font-semibold">{t('settings.title')}</h1>
      <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">{t('settings.subtitle')}</p>

      <section className="mt-6 rounded-xl border border-slate-200 bg-white px-5 py-4 dark:border-slate-700 dark:bg-slate-800">
        <h2 className="text-base font-medium">{t('settings.general')}</h2>
        <p className="text-xs text-slate-500 dark:text-slate-400">{t('settings.general_desc')}</p>
        <div className="mt-2 divide-y divide-slate-100 dark:divide-slate-700">
          {row('autostart', 'autostart')}
          {row('closeToTray', 'close_to_tray')}
          {row('newsPush', 'news_push')}
          {hasFeature('vinfoUpdate') && (
            <Row label={t('settings.auto_update')} desc={t('settings.auto_update_desc')}>
              <button
                type="button"
                disabled={checking}
                data-testid="check-update"
                onClick={() => void useSelfUpdateStore.getState().checkForUpdate(true)}
                className="flex h-8 items-center gap-1.5 rounded-md border border-slate-200 px-3 text-xs hover:bg-slate-50 disabled:opacity-60 dark:border-slate-600 dark:hover:bg-slate-700"
              >
                {checking && <Loader2 size={14} className="animate-spin" />}
                {t('settings.check_update')}
              </button>
              <Switch
                checked={autoUpdate}
                disabled={!loaded}
                onChange={(next) => {
                  setAutoUpdate(next);
                  writeAutoUpdate(next);
                }}
                label="auto_update"
                testId="switch-auto_update"
              />
            </Row>
          )}
        </div>
      </section>
    </div>
  );
}
