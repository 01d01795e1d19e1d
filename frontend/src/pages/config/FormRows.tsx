// The rows of the configuration form: a read-only folder with its open
// button, and the Gateway's port field.
import { FolderOpen } from 'lucide-react';
import { errorText, invoke } from '../../services/bridge';
import { useAppStore } from '../../stores/appStore';
import { portFromField } from './gatewayForm';

const FIELD =
  'w-full rounded-lg border border-slate-200 bg-slate-50 px-3 py-2 text-sm text-slate-700 dark:border-slate-600 dark:bg-slate-800 dark:text-slate-200';

export function FolderRow(props: {
  label: string;
  path: string;
  buttonText: string;
  buttonTitle?: string;
  testId: string;
  onOpenFailed(error: string): void;
}) {
  const open = () => {
    invoke('open_directory', { path: props.path }).catch((e) => props.onOpenFailed(errorText(e)));
  };
  return (
    <label className="flex flex-col gap-1 text-sm" data-testid={props.testId}>
      <span className="font-medium text-slate-600 dark:text-slate-300">{props.label}</span>
      <span className="flex gap-2">
        <input className={FIELD} readOnly value={props.path} data-testid={`${props.testId}-value`} />
        <button
          type="button"
          className="flex shrink-0 items-center gap-1 rounded-lg border border-slate-200 px-3 text-sm hover:bg-slate-100 dark:border-slate-600 dark:hover:bg-slate-700"
          title={props.buttonTitle}
          onClick={open}
          data-testid={`${props.testId}-open`}
        >
          <FolderOpen size={14} />
          {props.buttonText}
        </button>
      </span>
    </label>
  );
}

// Edits the shared port directly, so whatever shows the chat address follows
// the field before it is saved.
export function GatewayPortField({ label }: { label: string }) {
  const port = useAppStore((s) => s.tidewickConfig.gatewayPort);
  return (
    <label className="flex flex-col gap-1 text-sm">
      <span className="font-medium text-slate-600 dark:text-slate-300">{label}</span>
      <input
        type="number"
        className={FIELD.replace('bg-slate-50', 'bg-white')}
        value={port}
        min={1}
        max={65535}
        onChange={(e) =>
          useAppStore.getState().updateTidewickConfig({ gatewayPort: portFromField(e.target.value) })
        }
        data-testid="gateway-port"
      />
    </label>
  );
}
