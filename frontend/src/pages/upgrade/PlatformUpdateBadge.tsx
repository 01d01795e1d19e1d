// The platform's new-version link beside the dashboard's version row; it
// opens the upgrade dialog.
import { ArrowUpCircle } from 'lucide-react';
import { usePlatformUpgradeStore } from '../../stores/platformUpgradeStore';
import { useT } from '../../texts/i18n';
import { mainComponent } from './PlatformUpgradeDialog';

export default function PlatformUpdateBadge() {
  const { t } = useT();
  const { hasUpdate, phase, components, showPrompt } = usePlatformUpgradeStore();
  if (!hasUpdate || (phase !== 'available' && phase !== 'idle')) return null;
  const version = mainComponent(components)?.target_version;
  return (
    <button
      type="button"
      className="flex items-center gap-1 rounded-full bg-amber-100 px-2 py-0.5 text-xs text-amber-700 hover:bg-amber-200 dark:bg-amber-900/40 dark:text-amber-300"
      onClick={showPrompt}
      data-testid="platform-update-badge"
    >
      <ArrowUpCircle size={12} />
      {version ? t('cli_upgrade.update_available_version', { version }) : t('cli_upgrade.update_available')}
    </button>
  );
}
