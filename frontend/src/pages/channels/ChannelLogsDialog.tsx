// The recent log lines of one channel, loaded when the dialog opens and on
// the refresh button.
import { RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import Modal from '../../app/Modal';
import { analytics } from '../../services/analytics';
import { errorText, invoke } from '../../services/bridge';
import { eventReporter } from '../../services/eventReporter';
import { useT } from '../../texts/i18n';

export default function ChannelLogsDialog({ channel, onClose }: { channel: string | null; onClose(): void }) {
  const { t } = useT();
  const [text, setText] = useState('');
  const [loading, setLoading] = useState(false);

  const load = useCallback(() => {
    if (!channel) return;
    setLoading(true);
    invoke<unknown>('get_channel_logs', { channel, lines: 100 })
      .then(
        (logs) => setText(typeof logs === 'string' ? logs : ''),
        (e) => setText(`Error: ${errorText(e)}`),
      )
      .finally(() => setLoading(false));
  }, [channel]);

  useEffect(() => {
    if (!channel) return;
    setText('');
    eventReporter.report('CHANNEL_VIEW_LOGS');
    analytics.track('channel_action', { action: 'view_logs', channel_id: channel, status: 'success' });
    load();
  }, [channel, load]);

  return (
    <Modal
      open={channel !== null}
      onClose={onClose}
      width={640}
      title={t('channels.logs_title', { channel: channel ?? '' })}
      testId="channel-logs"
    >
      <div className="mb-2 flex justify-end">
        <button
          type="button"
          onClick={load}
          disabled={loading}
          className="flex items-center gap-1 rounded-md border border-slate-200 px-2.5 py-1 text-xs hover:bg-slate-50 disabled:opacity-60 dark:border-slate-600 dark:hover:bg-slate-700"
        >
          <RefreshCw size={13} className={loading ? 'animate-spin' : ''} />
          {t('channels.refresh')}
        </button>
      </div>
      <pre
        data-testid="channel-logs-body"
        className="h-80 overflow-auto rounded-lg bg-slate-900 p-3 font-mono text-xs whitespace-pre-wrap text-slate-100"
      >
        {loading ? t('channels.loading') : text || t('channels.no_logs')}
      </pre>
    </Modal>
  );
}
