// The dialog of the program's own update: the offer with its release notes,
// the download, the hand-over to the setup program, and failures.
import { ArrowRight, Download, Loader2 } from 'lucide-react';
import { buildConfig } from '../../config/buildConfig';
import { analytics } from '../../services/analytics';
import { reportEvent } from '../../services/eventReporter';
import { openExternal } from '../../services/links';
import { useSelfUpdateStore } from '../../stores/selfUpdateStore';
import { useT } from '../../texts/i18n';
import { buttonClass } from '../../app/buttons';
import Modal from '../../app/Modal';
import ProgressBar from './ProgressBar';
import { formatPackageSize } from './sizes';

const HIDDEN = ['idle', 'checking', 'skipped'];

function openWebsite() {
  reportEvent('UPGRADE_FALLBACK_WEBSITE');
  analytics.track('app_upgrade', { status: 'fallback_website' });
  openExternal(buildConfig.website.officialUrl);
}

export default function SelfUpdateDialog() {
  const { t } = useT();
  const s = useSelfUpdateStore();
  if (!s.hasUpdate || HIDDEN.includes(s.upgradePhase)) return null;
  const notes = s.releaseNotes.split('\n').filter((l) => l.trim() !== '');

  return (
    <Modal testId="self-update-dialog">
      <div className="flex flex-col gap-4">
      {s.upgradePhase === 'prompt' && (
        <>
          <h2 className="text-lg font-semibold">{t('upgrade.new_version')}</h2>
          <p className="text-sm text-slate-600 dark:text-slate-300">
            {t('upgrade.optional_desc', { version: s.remoteVersion, productName: buildConfig.brand.productName })}
          </p>
          <p className="flex items-center gap-2 text-sm font-medium" data-testid="self-update-versions">
            <span>v{s.localVersion}</span>
            <ArrowRight size={14} />
            <span className="text-sky-600">v{s.remoteVersion}</span>
          </p>
          {notes.length > 0 && (
            <div className="max-h-40 overflow-auto rounded-lg bg-slate-50 p-3 text-sm dark:bg-slate-900/50">
              <p className="mb-1 font-medium">{t('upgrade.changelog')}</p>
              <ul className="list-disc pl-5" data-testid="self-update-notes">
                {notes.map((line, i) => (
                  <li key={i}>{line}</li>
                ))}
              </ul>
            </div>
          )}
          <div className="flex justify-end gap-2">
            <button type="button" className={buttonClass.secondary} onClick={s.skipVersion} data-testid="self-update-skip-version">
              {t('upgrade.skip_version')}
            </button>
            <button type="button" className={buttonClass.secondary} onClick={s.skipUpgrade} data-testid="self-update-skip">
              {t('upgrade.skip')}
            </button>
            <button type="button" className={buttonClass.primary} onClick={() => void s.startUpgrade()} data-testid="self-update-start">
              {t('upgrade.upgrade_now')}
            </button>
          </div>
        </>
      )}
      {(s.upgradePhase === 'downloading' || s.upgradePhase === 'verifying') && (
        <>
          <h2 className="flex items-center gap-2 text-lg font-semibold">
            <Download size={18} />
            {s.upgradePhase === 'downloading' ? t('upgrade.downloading') : t('upgrade.verifying')}
          </h2>
          <ProgressBar percent={s.downloadProgress} />
          <p className="flex justify-between text-xs text-slate-500 dark:text-slate-400" data-testid="self-update-progress">
            <span>
              {formatPackageSize(s.downloadedBytes)} / {formatPackageSize(s.totalBytes)}
            </span>
            <span>
              {Math.round(s.downloadProgress)}%{s.downloadSpeed > 0 ? ` · ${(s.downloadSpeed / 1024).toFixed(1)} MB/s` : ''}
            </span>
          </p>
          <p className="text-xs text-slate-500 dark:text-slate-400">{t('upgrade.auto_install_note')}</p>
          <div className="flex justify-end">
            <button type="button" className={buttonClass.secondary} onClick={() => void s.cancelUpgrade()} data-testid="self-update-cancel">
              {t('upgrade.cancel_download')}
            </button>
          </div>
        </>
      )}
      {s.upgradePhase === 'installing' && (
        <>
          <h2 className="text-lg font-semibold">{t('upgrade.download_complete')}</h2>
          <p className="flex items-center gap-2 text-sm text-slate-600 dark:text-slate-300">
            <Loader2 size={16} className="animate-spin" />
            {t('upgrade.installing_msg')}
          </p>
        </>
      )}
      {s.upgradePhase === 'error' && (
        <>
          <h2 className="text-lg font-semibold text-red-600">{t('upgrade.upgrade_failed')}</h2>
          <p className="text-sm text-slate-600 dark:text-slate-300" data-testid="self-update-error">
            {s.errorMessage || t('common.unknown_error')}
          </p>
          <button type="button" className="w-fit text-sm text-sky-600 underline" onClick={openWebsite} data-testid="self-update-website">
            {t('upgrade.go_to_website_download')}
          </button>
          <div className="flex justify-end gap-2">
            <button type="button" className={buttonClass.secondary} onClick={s.skipUpgrade} data-testid="self-update-skip-for-now">
              {t('upgrade.skip_for_now')}
            </button>
            <button type="button" className={buttonClass.primary} onClick={s.retryUpgrade} data-testid="self-update-retry">
              {t('common.retry')}
            </button>
          </div>
        </>
      )}
      </div>
    </Modal>
  );
}
