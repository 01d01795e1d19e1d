// One skill: its facts, the install button, the registry link, the readme
// and the report button.
import { AlertTriangle, Download, ExternalLink, Flag, Loader2 } from 'lucide-react';
import { openExternal } from '../../services/window';
import BackLink from '../../app/BackLink';
import { useT } from '../../texts/i18n';
import { skillPage } from './skillLinks';
import SkillReadme from './SkillReadme';
import type { SkillDetail } from './skillSearch';
import { formatCount, skillDescription } from './skillTexts';

export interface InstallState {
  deployed: boolean | null;
  installing: boolean;
  installed: boolean;
}

export default function SkillDetailView({
  detail,
  readme,
  readmeLoading,
  install,
  onBack,
  onInstall,
  onReport,
}: {
  detail: SkillDetail;
  readme: string;
  readmeLoading: boolean;
  install: InstallState;
  onBack(): void;
  onInstall(): void;
  onReport(): void;
}) {
  const { t } = useT();
  const label =
    install.deployed === false
      ? 'skills.deploy_first_btn'
      : install.installing
        ? 'skills.installing_btn'
        : install.installed
          ? 'skills.installed'
          : 'skills.install';
  const disabled = install.deployed === false || install.installing || install.installed;

  return (
    <div className="flex flex-col gap-4" data-testid="skill-detail" data-slug={detail.slug}>
      <div className="flex items-center justify-between">
        <BackLink label={t('skills.back')} onClick={onBack} />
        <button
          type="button"
          data-testid="skill-install"
          disabled={disabled}
          onClick={onInstall}
          className="flex items-center gap-1.5 rounded-md bg-sky-600 px-4 py-1.5 text-sm text-white hover:bg-sky-700 disabled:bg-slate-300 disabled:text-slate-600 dark:disabled:bg-slate-700 dark:disabled:text-slate-300"
        >
          {install.installing && <Loader2 size={14} className="animate-spin" />}
          {t(label)}
        </button>
      </div>
      <div>
        <h2 className="text-lg font-semibold">{detail.displayName || detail.slug}</h2>
        <p className="mt-1 text-sm text-slate-600 dark:text-slate-300">{skillDescription(detail.slug, detail.summary)}</p>
        <div className="mt-2 flex flex-wrap items-center gap-x-3 gap-y-1 text-xs text-slate-500 dark:text-slate-400">
          <span>
            by {detail.author}
            {detail.version && <> · v{detail.version}</>}
          </span>
          {detail.license ? (
            <span data-testid="skill-license">{detail.license}</span>
          ) : (
            <span className="flex items-center gap-1 text-amber-600" data-testid="skill-no-license">
              <AlertTriangle size={12} />
              {t('skills.no_license')}
            </span>
          )}
          <span className="flex items-center gap-1">
            <Download size={12} />
            {formatCount(detail.downloadCount)} {t('skills.downloads')}
          </span>
          <button
            type="button"
            data-testid="skill-registry-link"
            onClick={() => void openExternal(skillPage(detail.slug, detail.brambleportUrl)).catch(() => {})}
            className="flex items-center gap-1 text-sky-600 hover:underline"
          >
            Brambleport
            <ExternalLink size={12} />
          </button>
        </div>
      </div>
      <div className="rounded-xl border border-slate-200 bg-white p-5 dark:border-slate-700 dark:bg-slate-800">
        {readmeLoading ? (
          <div className="flex items-center gap-2 text-sm text-slate-500" data-testid="skill-readme-loading">
            <Loader2 size={14} className="animate-spin" />
            {t('skills.loading_readme')}
          </div>
        ) : (
          <SkillReadme text={readme} />
        )}
      </div>
      <button
        type="button"
        onClick={onReport}
        data-testid="skill-report"
        className="flex items-center gap-1 self-start text-xs text-slate-400 hover:text-red-500"
      >
        <Flag size={12} />
        {t('skills.report')}
      </button>
    </div>
  );
}
