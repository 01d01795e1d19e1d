// The recent log lines of one channel, loaded when the dialog opens and on
// the refresh button (the last 100), and further back on "load more". The
// program hands over only the log's end, bounded in lines and bytes, so the
// dialog stays light whatever the log's size.
import { RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import Modal from '../../app/Modal';
import { analytics } from '../../services/analytics';
import { errorText, invoke } from '../../services/bridge';
import { eventReporter } from '../../services/eventReporter';
import { useT } from '../../texts/i18n';

export const LOG_LINES = 100;
// Each "load more" doubles the lines asked for, up to this many.
export const MOST_LOG_LINES = 12_800;

function lineCount(text: string): number {
  if (!text) return 0;
  const feeds = text.split('\n').length - 1;
  return text.endsWith('\n') ? feeds : feeds + 1;
}

export default function ChannelLogsDialog({ channel, onClose }: { channel: string | null; onClose(): void }) {
  const { t } = useT();
  const [text, setText] = useState('');
  const [loading, setLoading] = useState(false);
  // The lines asked for, and whether the answer filled them (more may exist).
  const [asked, setAsked] = useState(LOG_LINES);
  const [full, setFull] = useState(false);

  const load = useCallback(
    (lines: number = LOG_LINES) => {
      if (!channel) return;
      setLoading(true);
      setAsked(lines);
      invoke<unknown>('get_channel_logs', { channel, lines })
        .then(
          (logs) => {
            const got = typeof logs === 'string' ? logs : '';
            setText(got);
            setFull(lineCount(got) >= lines);
          },
          (e) => {
            setText(`Error: ${errorText(e)}`);
            setFull(false);
          },
        )
        .finally(() => setLoading(false));
    },
    [channel],
  );

  useEffect(() => {
    if (!channel) return;
    setText('');
    setFull(false);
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
          onClick={() => load()}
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
      {!loading && full && asked < MOST_LOG_LINES && (
        <div className="mt-2 flex justify-center">
          <button
            type="button"
            onClick={() => load(Math.min(asked * 2, MOST_LOG_LINES))}
            data-testid="channel-logs-more"
            className="rounded-md border border-slate-200 px-2.5 py-1 text-xs hover:bg-slate-50 dark:border-slate-600 dark:hover:bg-slate-700"
          >
            {t('skills.load_more')}
          </button>
        </div>
      )}
    </Modal>
  );
}
