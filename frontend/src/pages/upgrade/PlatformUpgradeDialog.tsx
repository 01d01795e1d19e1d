// The dialog of the platform upgrade: the offer, the download, the install
// (with the switch to the CDN snapshot while npm runs), success and failure.
import { CheckCircle2, Loader2, XCircle, Zap } from 'lucide-react';
import { snapshotSwitchOffered, usePlatformUpgradeStore, type UpgradeComponent } from '../../stores/platformUpgradeStore';
import { useT } from '../../texts/i18n';
import { buttonClass } from '../../app/buttons';
import Modal from '../../app/Modal';
import ProgressBar from './ProgressBar';
import { formatKbps, formatPackageSize } from './sizes';

const SHOWN = ['prompt', 'downloading', 'installing', 'success', 'error'];

// The component the versions are shown for: the platform, else the first.
export function mainComponent(components: UpgradeComponent[]): UpgradeComponent | undefined {
  return components.find((c) => c.name === 'tidewick') ?? components[0];
}

export default function PlatformUpgradeDialog() {
  const { t } = useT();
  const s = usePlatformUpgradeStore();
  if (!SHOWN.includes(s.phase)) return null;
  const main = mainComponent(s.components);

  return (
    <Modal testId="platform-upgrade-dialog">
      <div className="flex flex-col gap-4">
      {s.phase === 'prompt' && (
        <>
          <h2 className="text-lg font-semibold">{t('cli_upgrade.title')}</h2>
          <p className="text-sm text-slate-600 dark:text-slate-300" data-testid="platform-upgrade-desc">
            {/* Without a download (no snapshot, no Node.js update) there is no size to tell. */}
            {s.totalDownloadSize > 0
              ? t('cli_upgrade.desc', { size: formatPackageSize(s.totalDownloadSize) })
              : t('upgrade.new_version')}
          </p>
          {main && (
            <p className="text-sm font-medium" data-testid="platform-upgrade-versions">
              {main.current_version ? `${main.current_version} → ` : ''}
              <span className="text-sky-600">{main.target_version}</span>
            </p>
          )}
          <p className="text-xs text-slate-500 dark:text-slate-400">{t('cli_upgrade.safe_notice')}</p>
          <div className="flex justify-end gap-2">
            <button type="button" className={buttonClass.secondary} onClick={s.dismiss} data-testid="platform-upgrade-later">
              {t('cli_upgrade.later')}
            </button>
            <button type="button" className={buttonClass.primary} onClick={() => void s.startUpgrade()} data-testid="platform-upgrade-start">
              {t('cli_upgrade.start')}
            </button>
          </div>
        </>
      )}
      {s.phase === 'downloading' && (
        <>
          <h2 className="text-lg font-semibold">{t('cli_upgrade.downloading')}</h2>
          <ProgressBar percent={s.downloadProgress} />
          <p className="flex justify-between text-xs text-slate-500 dark:text-slate-400" data-testid="platform-upgrade-progress">
            <span>{Math.round(s.downloadProgress)}%</span>
            <span>{formatKbps(s.downloadSpeed)}</span>
          </p>
          <div className="flex justify-end">
            <button type="button" className={buttonClass.secondary} onClick={() => void s.cancelDownload()} data-testid="platform-upgrade-cancel">
              {t('cli_upgrade.cancel')}
            </button>
          </div>
        </>
      )}
      {s.phase === 'installing' && (
        <>
          <h2 className="flex items-center gap-2 text-lg font-semibold">
            <Loader2 size={18} className="animate-spin" />
            {t('cli_upgrade.installing')}
          </h2>
          <p className="text-sm text-slate-600 dark:text-slate-300">{t('cli_upgrade.installing_hint')}</p>
          {snapshotSwitchOffered(s) && (
            <div className="flex items-center justify-between gap-3 rounded-lg bg-amber-50 p-3 text-sm dark:bg-amber-900/30" data-testid="platform-upgrade-snapshot">
              <span>{t('cli_upgrade.snapshot_hint')}</span>
              <button type="button" className={`${buttonClass.primary} shrink-0`} onClick={() => void s.switchToSnapshot()} data-testid="platform-upgrade-snapshot-switch">
                <Zap size={14} />
                {t('cli_upgrade.snapshot_switch')}
              </button>
            </div>
          )}
        </>
      )}
      {s.phase === 'success' && (
        <>
          <h2 className="flex items-center gap-2 text-lg font-semibold text-emerald-600">
            <CheckCircle2 size={18} />
            {t('cli_upgrade.success')}
          </h2>
          {main && <p className="text-sm font-medium">v{main.target_version}</p>}
          <p className="text-sm text-slate-600 dark:text-slate-300">{t('cli_upgrade.success_hint')}</p>
          <div className="flex justify-end">
            <button type="button" className={buttonClass.primary} onClick={s.dismiss} data-testid="platform-upgrade-done">
              {t('cli_upgrade.finish')}
            </button>
          </div>
        </>
      )}
      {s.phase === 'error' && (
        <>
          <h2 className="flex items-center gap-2 text-lg font-semibold text-red-600">
            <XCircle size={18} />
            {t('cli_upgrade.error_title')}
          </h2>
          <p className="text-sm text-slate-600 dark:text-slate-300" data-testid="platform-upgrade-error">
            {s.errorMessage}
          </p>
          <p className="text-xs text-slate-500 dark:text-slate-400">{t('cli_upgrade.error_safe')}</p>
          <div className="flex justify-end gap-2">
            <button type="button" className={buttonClass.secondary} onClick={s.dismiss} data-testid="platform-upgrade-close">
              {t('cli_upgrade.close')}
            </button>
            <button type="button" className={buttonClass.primary} onClick={s.retry} data-testid="platform-upgrade-retry">
              {t('cli_upgrade.retry')}
            </button>
          </div>
        </>
      )}
      </div>
    </Modal>
  );
}
