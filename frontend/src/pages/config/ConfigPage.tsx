// The stand-alone configuration page: the install path and work directory,
// the Gateway's port, reset and save. It does not wait for the Gateway.
import { RotateCcw, Save } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { errorText, invoke } from '../../services/bridge';
import { useAppStore } from '../../stores/appStore';
import { useT } from '../../texts/i18n';
import { DEFAULT_GATEWAY_PORT, fillConfigForm, fillPaths } from './gatewayForm';
import { FolderRow, GatewayPortField } from './FormRows';
import PageHeading from './PageHeading';

const MESSAGE_MS = 3000;

export default function ConfigPage() {
  const { t } = useT();
  const paths = useAppStore((s) => s.deploymentConfig);
  const [message, setMessage] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);

  useEffect(() => {
    void fillConfigForm();
    return () => clearTimeout(timer.current);
  }, []);

  const clearMessageLater = () => {
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setMessage(null), MESSAGE_MS);
  };
  const log = useAppStore.getState().addLog;

  const reset = async () => {
    await fillPaths();
    useAppStore.getState().updateTidewickConfig({ gatewayPort: DEFAULT_GATEWAY_PORT });
    log({ level: 'info', message: t('config.reset_log') });
    setMessage(t('config.reset_log'));
    clearMessageLater();
  };

  const save = async () => {
    const port = useAppStore.getState().tidewickConfig.gatewayPort;
    try {
      await invoke('update_gateway_port', { port });
      log({ level: 'success', message: t('config.saved_log') });
      setMessage(t('config.saved_success'));
    } catch (e) {
      log({ level: 'error', message: t('config.save_failed', { error: errorText(e) }) });
    }
    clearMessageLater();
  };

  const openFailed = (error: string) => log({ level: 'error', message: t('config.open_dir_failed', { error }) });

  return (
    <div className="mx-auto flex max-w-2xl flex-col gap-5 p-6" data-testid="config-page">
      <PageHeading title={t('config.title')} subtitle={t('config.subtitle')} />
      <section className="flex flex-col gap-4 rounded-xl border border-slate-200 bg-white p-5 dark:border-slate-700 dark:bg-slate-800/60">
        <h2 className="font-medium">{t('config.section_basic')}</h2>
        <FolderRow
          label={t('config.install_path')}
          path={paths.installPath}
          buttonText={t('common.open_directory')}
          buttonTitle={t('config.open_in_explorer')}
          testId="install-path"
          onOpenFailed={openFailed}
        />
        <FolderRow
          label={t('config.work_directory')}
          path={paths.tidewickWorkDir}
          buttonText={t('common.open_directory')}
          buttonTitle={t('config.open_in_explorer')}
          testId="work-dir"
          onOpenFailed={openFailed}
        />
        <GatewayPortField label={t('config.service_port')} />
      </section>
      <p className="min-h-5 text-sm text-emerald-600 dark:text-emerald-400" data-testid="config-message">
        {message}
      </p>
      <div className="flex justify-end gap-3">
        <button
          type="button"
          className="flex items-center gap-1 rounded-lg border border-slate-200 px-4 py-2 text-sm hover:bg-slate-100 dark:border-slate-600 dark:hover:bg-slate-700"
          onClick={() => void reset()}
          data-testid="config-reset"
        >
          <RotateCcw size={14} />
          {t('config.reset_default')}
        </button>
        <button
          type="button"
          className="flex items-center gap-1 rounded-lg bg-sky-600 px-4 py-2 text-sm text-white hover:bg-sky-700"
          onClick={() => void save()}
          data-testid="config-save"
        >
          <Save size={14} />
          {t('config.save_config')}
        </button>
      </div>
    </div>
  );
}
