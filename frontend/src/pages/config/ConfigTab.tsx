// The dashboard's configuration tab: the paths with their open buttons and
// the Gateway's port, saved with a wait until the Gateway answers on it.
// The dashboard fills the form on its entry (fillConfigForm) and passes in
// how its display status and user-stopped flag change.
import { Loader2, Save } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { toast } from 'sonner';
import { analytics } from '../../services/analytics';
import { errorText, invoke } from '../../services/bridge';
import { reportEvent } from '../../services/eventReporter';
import { useAppStore } from '../../stores/appStore';
import { useT } from '../../texts/i18n';
import type { DisplayStatus } from '../dashboard/useGateway';
import { FolderRow, GatewayPortField } from './FormRows';
import { waitForGateway } from './gatewayForm';

export interface ConfigTabProps {
  setStatus(status: DisplayStatus): void;
  clearUserStopped(): void;
}

const MESSAGE_MS = 5000;

export default function ConfigTab({ setStatus, clearUserStopped }: ConfigTabProps) {
  const { t } = useT();
  const paths = useAppStore((s) => s.deploymentConfig);
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const shown = useRef(true);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);

  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
      clearTimeout(timer.current);
    };
  }, []);

  const save = async () => {
    const log = useAppStore.getState().addLog;
    const port = useAppStore.getState().tidewickConfig.gatewayPort;
    reportEvent('SAVE_CONFIG');
    analytics.track('config_save', { section: 'gateway_port' });
    setSaving(true);
    setMessage(null);
    try {
      await invoke('update_gateway_port', { port });
      log({ level: 'info', message: t('dashboard.port_updated', { port }) });
      setStatus('loading');
      clearUserStopped();
      const running = await waitForGateway(() => shown.current);
      if (!shown.current) return;
      if (running) {
        setStatus('running');
        log({ level: 'success', message: t('dashboard.gateway_restarted_config') });
        setMessage(t('dashboard.config_saved_gateway_restarted'));
      } else {
        setStatus('stopped');
        log({
          level: 'warning',
          message: t('dashboard.config_saved_warning', { error: 'Gateway did not become ready on new port' }),
        });
        setMessage(t('dashboard.config_saved_restart_manual'));
      }
    } catch (e) {
      const text = t('dashboard.save_config_failed', { error: errorText(e) });
      log({ level: 'error', message: text });
      toast.error(text);
    } finally {
      if (shown.current) {
        setSaving(false);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setMessage(null), MESSAGE_MS);
      }
    }
  };

  const openFailed = (error: string) => toast.error(t('dashboard.open_dir_failed', { error }));

  return (
    <div className="flex flex-col gap-5" data-testid="config-tab">
      <header className="flex items-start justify-between gap-4">
        <div>
          <h2 className="text-lg font-semibold">{t('dashboard.config_title')}</h2>
          <p className="text-sm text-slate-500 dark:text-slate-400">{t('dashboard.config_desc')}</p>
        </div>
        <button
          type="button"
          className="flex shrink-0 items-center gap-1 rounded-lg bg-sky-600 px-4 py-2 text-sm text-white hover:bg-sky-700 disabled:opacity-60"
          disabled={saving}
          onClick={() => void save()}
          data-testid="config-tab-save"
        >
          {saving ? <Loader2 size={14} className="animate-spin" /> : <Save size={14} />}
          {saving ? t('dashboard.saving') : t('dashboard.save_config')}
        </button>
      </header>
      {message && (
        <p className="rounded-lg bg-sky-50 px-3 py-2 text-sm text-sky-700 dark:bg-sky-900/30 dark:text-sky-300" data-testid="config-tab-message">
          {message}
        </p>
      )}
      <section className="flex flex-col gap-4 rounded-xl border border-slate-200 bg-white p-5 dark:border-slate-700 dark:bg-slate-800/60">
        <h3 className="font-medium">{t('dashboard.basic_config')}</h3>
        <FolderRow
          label={t('dashboard.install_path')}
          path={paths.installPath}
          buttonText={t('dashboard.open_dir')}
          testId="install-path"
          onOpenFailed={openFailed}
        />
        <FolderRow
          label={t('dashboard.work_dir')}
          path={paths.tidewickWorkDir}
          buttonText={t('dashboard.open_dir')}
          testId="work-dir"
          onOpenFailed={openFailed}
        />
        <GatewayPortField label={t('dashboard.gateway_port')} />
      </section>
    </div>
  );
}
