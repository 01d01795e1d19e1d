// The add dialog: choose a channel of this edition, then fill its form (or
// nothing, for a login channel) and add it. The dialog stays open on a
// failure so the values can be corrected.
import { Eye, EyeOff, Loader2 } from 'lucide-react';
import { useState } from 'react';
import { toast } from 'sonner';
import Modal from '../../app/Modal';
import { analytics } from '../../services/analytics';
import { eventReporter } from '../../services/eventReporter';
import { openExternal } from '../../services/window';
import { useT } from '../../texts/i18n';
import { addChannel } from './channelActions';
import ChannelLogo from './ChannelLogo';
import {
  canAdd,
  clickReportCode,
  docUrl,
  interestReportCode,
  offeredChannels,
  type ChannelEntry,
  type FormValues,
} from './channelTable';

const inputClass =
  'h-9 w-full rounded-md border border-slate-300 bg-white px-3 text-sm outline-none focus:border-sky-500 dark:border-slate-600 dark:bg-slate-900';

export default function AddChannelDialog({
  open,
  onClose,
  onAdded,
}: {
  open: boolean;
  onClose(): void;
  onAdded(c: ChannelEntry): void;
}) {
  const { t } = useT();
  const [chosen, setChosen] = useState<ChannelEntry | null>(null);
  const [values, setValues] = useState<FormValues>({});
  const [revealed, setRevealed] = useState<Record<string, boolean>>({});
  const [installing, setInstalling] = useState(false);
  const [adding, setAdding] = useState(false);
  const busy = installing || adding;

  const reset = () => {
    setChosen(null);
    setValues({});
    setRevealed({});
  };
  const close = () => {
    reset();
    onClose();
  };

  const choose = (c: ChannelEntry) => {
    if (c.comingSoon) {
      const code = interestReportCode(c);
      if (code) eventReporter.report(code);
      analytics.track('channel_action', { action: 'interest', channel_id: c.id, status: 'success' });
      toast.info(t('channels.coming_soon_toast'));
      return;
    }
    const code = clickReportCode(c);
    if (code) eventReporter.report(code);
    setValues({});
    setRevealed({});
    setChosen(c);
  };

  const add = async () => {
    if (!chosen || busy) return;
    setAdding(true);
    try {
      const added = await addChannel(chosen, values, { t, setInstalling });
      if (added) {
        const c = chosen;
        reset();
        onClose();
        onAdded(c);
      }
    } finally {
      setAdding(false);
    }
  };

  const doc = chosen && docUrl(chosen);

  return (
    <Modal
      open={open}
      onClose={close}
      width={520}
      testId="add-channel-dialog"
      title={chosen ? `${t('channels.configure_channel')} · ${t(chosen.nameKey)}` : t('channels.select_channel')}
    >
      {!chosen ? (
        <div className="grid grid-cols-1 gap-2" data-testid="channel-choices">
          {offeredChannels().map((c) => (
            <button
              key={c.id}
              type="button"
              data-channel={c.id}
              onClick={() => choose(c)}
              className="flex items-center gap-3 rounded-lg border border-slate-200 p-3 text-left hover:border-sky-300 hover:bg-sky-50/40 dark:border-slate-700 dark:hover:border-sky-700"
            >
              <ChannelLogo id={c.id} logo={c.logo} />
              <span className="min-w-0 flex-1">
                <span className="block text-sm font-medium">{t(c.nameKey)}</span>
                <span className="block truncate text-xs text-slate-500 dark:text-slate-400">{t(c.descKey)}</span>
              </span>
              {c.comingSoon && (
                <span className="rounded bg-slate-100 px-1.5 py-0.5 text-[11px] text-slate-500 dark:bg-slate-700">
                  {t('channels.coming_soon')}
                </span>
              )}
            </button>
          ))}
        </div>
      ) : (
        <div className="flex flex-col gap-3" data-testid="channel-form" data-channel={chosen.id}>
          <button
            type="button"
            onClick={reset}
            disabled={busy}
            className="self-start text-xs text-sky-600 hover:underline disabled:opacity-50"
          >
            {'← '}
            {t('channels.back_to_select')}
          </button>
          {chosen.plugin && (
            <p className="rounded-md bg-amber-50 px-3 py-2 text-xs text-amber-700 dark:bg-amber-900/30 dark:text-amber-300">
              {t('channels.plugin_required', { plugin: chosen.plugin })}
            </p>
          )}
          {chosen.fields.length === 0 ? (
            <p className="text-sm text-slate-600 dark:text-slate-300">
              {t(chosen.loginRequired ? 'channels.login_required_desc' : 'channels.no_config_needed')}
            </p>
          ) : (
            chosen.fields.map((f) => (
              <label key={f.key} className="flex flex-col gap-1 text-sm">
                <span>
                  {t(f.labelKey)}
                  {f.required !== false && <span className="text-red-500"> *</span>}
                </span>
                <span className="relative">
                  <input
                    name={f.key}
                    type={f.secret && !revealed[f.key] ? 'password' : 'text'}
                    value={values[f.key] ?? ''}
                    placeholder={f.placeholderKey ? t(f.placeholderKey) : undefined}
                    onChange={(e) => setValues((v) => ({ ...v, [f.key]: e.target.value }))}
                    className={`${inputClass} ${f.secret ? 'pr-9' : ''}`}
                    autoComplete="off"
                    spellCheck={false}
                  />
                  {f.secret && (
                    <button
                      type="button"
                      aria-label={`reveal-${f.key}`}
                      onClick={() => setRevealed((r) => ({ ...r, [f.key]: !r[f.key] }))}
                      className="absolute top-1/2 right-2 -translate-y-1/2 text-slate-400 hover:text-slate-700"
                    >
                      {revealed[f.key] ? <EyeOff size={15} /> : <Eye size={15} />}
                    </button>
                  )}
                </span>
              </label>
            ))
          )}
          <div className="mt-2 flex items-center gap-2">
            {doc && (
              <button
                type="button"
                onClick={() => void openExternal(doc).catch(() => {})}
                className="text-xs text-sky-600 hover:underline"
              >
                {t('channels.view_docs')}
              </button>
            )}
            <span className="flex-1" />
            <button
              type="button"
              onClick={close}
              className="rounded-md border border-slate-200 px-3 py-1.5 text-sm hover:bg-slate-50 dark:border-slate-600 dark:hover:bg-slate-700"
            >
              {t('common.cancel')}
            </button>
            <button
              type="button"
              data-testid="channel-add-submit"
              disabled={busy || !canAdd(chosen, values)}
              onClick={() => void add()}
              className="flex items-center gap-1.5 rounded-md bg-sky-600 px-3 py-1.5 text-sm text-white hover:bg-sky-700 disabled:opacity-50"
            >
              {busy && <Loader2 size={14} className="animate-spin" />}
              {busy ? t(installing ? 'channels.installing_plugin' : 'channels.adding') : t('channels.add_channel')}
            </button>
          </div>
        </div>
      )}
    </Modal>
  );
}
