// The channels page: the chat channels the platform has configured, each
// with its logs and a remove button, and the dialog that adds a channel.
// After an add it asks for the list until the new channel shows up.
import { CheckCircle2, FileText, Loader2, MessageSquarePlus, Plus, RefreshCw, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { eventReporter } from '../../services/eventReporter';
import { useT } from '../../texts/i18n';
import AddChannelDialog from './AddChannelDialog';
import { listChannels, removeChannel, waitForChannel, type ChannelSummary } from './channelActions';
import ChannelLogo from './ChannelLogo';
import ChannelLogsDialog from './ChannelLogsDialog';
import { entryForChannel, type ChannelEntry } from './channelTable';

const smallButton =
  'flex h-8 items-center gap-1.5 rounded-md border border-slate-200 px-3 text-xs hover:bg-slate-50 disabled:opacity-50 dark:border-slate-600 dark:hover:bg-slate-700';

function ChannelCard({
  channel,
  onLogs,
  onRemoved,
}: {
  channel: ChannelSummary;
  onLogs(): void;
  onRemoved(): void;
}) {
  const { t } = useT();
  const [removing, setRemoving] = useState(false);
  const entry = entryForChannel(channel.id);
  const live = channel.status === 'running' || channel.status === 'connected';

  const remove = async () => {
    setRemoving(true);
    const removed = await removeChannel(channel.id, t);
    setRemoving(false);
    if (removed) onRemoved();
  };

  return (
    <div
      className="flex items-center gap-3 rounded-xl border border-slate-200 bg-white p-4 dark:border-slate-700 dark:bg-slate-800"
      data-testid="channel-card"
      data-channel={channel.id}
    >
      <ChannelLogo id={channel.id} logo={entry?.logo} />
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-1.5 text-sm font-medium">
          {entry ? t(entry.nameKey) : channel.id}
          {live ? (
            <CheckCircle2 size={14} className="text-green-500" data-testid="channel-live" />
          ) : (
            <span className="inline-block h-2 w-2 rounded-full bg-slate-300" data-testid="channel-idle" />
          )}
        </div>
        <div className="truncate text-xs text-slate-500 dark:text-slate-400">{channel.account || channel.id}</div>
      </div>
      <button type="button" className={smallButton} onClick={onLogs}>
        <FileText size={14} />
        {t('channels.view_logs')}
      </button>
      <button
        type="button"
        className={smallButton}
        onClick={() => void remove()}
        disabled={removing}
        data-testid="channel-remove"
      >
        {removing ? <Loader2 size={14} className="animate-spin" /> : <Trash2 size={14} />}
        {t('channels.remove')}
      </button>
    </div>
  );
}

export default function ChannelsPage() {
  const { t } = useT();
  const [channels, setChannels] = useState<ChannelSummary[]>([]);
  const [loading, setLoading] = useState(true);
  const [syncing, setSyncing] = useState(false);
  const [adding, setAdding] = useState(false);
  const [logsOf, setLogsOf] = useState<string | null>(null);
  const mounted = useRef(true);

  const load = useCallback(async () => {
    setLoading(true);
    const list = await listChannels();
    if (!mounted.current) return;
    setChannels(list);
    setLoading(false);
  }, []);

  useEffect(() => {
    mounted.current = true;
    eventReporter.report('ENTER_CHANNELS');
    void load();
    return () => {
      mounted.current = false;
    };
  }, [load]);

  const waitFor = async (c: ChannelEntry) => {
    setSyncing(true);
    const found = await waitForChannel(c, () => mounted.current);
    if (!mounted.current) return;
    setSyncing(false);
    if (found) setChannels(found);
    else void load();
  };

  return (
    <div className="mx-auto max-w-3xl" data-testid="channels-page">
      <div className="flex items-start gap-3">
        <div className="min-w-0 flex-1">
          <h2 className="text-lg font-semibold">{t('channels.title')}</h2>
          <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">{t('channels.desc_cn')}</p>
        </div>
        <button
          type="button"
          className={smallButton}
          onClick={() => void load()}
          disabled={loading || syncing}
          aria-label="refresh-channels"
        >
          <RefreshCw size={14} className={loading || syncing ? 'animate-spin' : ''} />
          {t('channels.refresh')}
        </button>
        <button
          type="button"
          onClick={() => setAdding(true)}
          className="flex h-8 items-center gap-1.5 rounded-md bg-sky-600 px-3 text-xs text-white hover:bg-sky-700"
          data-testid="channel-add"
        >
          <Plus size={14} />
          {t('channels.add_channel')}
        </button>
      </div>

      <div className="mt-6 flex flex-col gap-3">
        {loading ? (
          <div className="flex justify-center py-12" data-testid="channels-loading">
            <Loader2 size={24} className="animate-spin text-sky-600" />
          </div>
        ) : channels.length === 0 ? (
          <div
            className="flex flex-col items-center gap-2 rounded-xl border border-dashed border-slate-300 p-10 text-center dark:border-slate-600"
            data-testid="channels-empty"
          >
            <MessageSquarePlus size={32} className="text-slate-400" />
            <div className="text-sm font-medium">{t('channels.empty_title')}</div>
            <div className="text-xs text-slate-500 dark:text-slate-400">{t('channels.empty_desc')}</div>
            <button
              type="button"
              onClick={() => setAdding(true)}
              className="mt-2 rounded-md bg-sky-600 px-4 py-1.5 text-sm text-white hover:bg-sky-700"
            >
              {t('channels.add_first')}
            </button>
          </div>
        ) : (
          channels.map((c) => (
            <ChannelCard
              key={c.id}
              channel={c}
              onLogs={() => setLogsOf(c.id)}
              onRemoved={() => setChannels((list) => list.filter((x) => x.id !== c.id))}
            />
          ))
        )}
        {syncing && (
          <div className="flex items-center gap-2 text-xs text-slate-500" data-testid="channels-syncing">
            <Loader2 size={14} className="animate-spin" />
            {t('channels.syncing')}
          </div>
        )}
      </div>

      <AddChannelDialog open={adding} onClose={() => setAdding(false)} onAdded={(c) => void waitFor(c)} />
      <ChannelLogsDialog channel={logsOf} onClose={() => setLogsOf(null)} />
    </div>
  );
}
