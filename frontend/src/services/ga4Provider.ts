// Sends tracked events to Google Analytics 4 in batches through the program,
// and keeps batches that could not be sent in the program's pending store
// until the next start.
import { buildConfig } from '../config/buildConfig';
import type { AnalyticsProvider, EventParams, Session, TrackedEvent, UserProps } from './analytics';
import { AnalyticsManager, analytics } from './analytics';
import { errorText, invoke } from './bridge';

export const BATCH_SIZE = 25;
export const MAX_RELOADED = 5000;
export const GA4_FLUSH_INTERVAL_MS = 10_000;

export interface Ga4Config {
  measurementId: string;
  apiSecret: string;
  debugMode: boolean;
}

interface QueuedEvent {
  name: string;
  params: EventParams;
}

// The parameters as sent: the user's properties, the debug flag, then the
// event's own (nulls dropped, booleans as 1/0), later ones winning.
export function expandParams(
  own: EventParams | undefined,
  props: UserProps,
  session: Session,
  debugMode: boolean,
): EventParams {
  const out: EventParams = {
    session_id: session.sessionId,
    engagement_time_msec: 1,
    app_version: props.appVersion,
    os: props.os,
    os_version: props.osVersion,
    edition: props.edition,
    union_id: props.unionId,
    locale: props.locale,
  };
  if (debugMode) out.debug_mode = 1;
  for (const [key, value] of Object.entries(own ?? {})) {
    if (value === null || value === undefined) continue;
    out[key] = typeof value === 'boolean' ? (value ? 1 : 0) : value;
  }
  return out;
}

// One compact JSON object a line, each line ending in "\n".
export function toStoreLines(events: QueuedEvent[]): string {
  return events.map((e) => JSON.stringify({ name: e.name, params: e.params }) + '\n').join('');
}

// Reads stored lines back; lines that are not an event are skipped.
export function parseStoreLines(text: string, limit = MAX_RELOADED): QueuedEvent[] {
  const out: QueuedEvent[] = [];
  for (const line of text.split('\n')) {
    if (out.length >= limit) break;
    if (line === '') continue;
    let value: unknown;
    try {
      value = JSON.parse(line);
    } catch {
      continue;
    }
    if (typeof value !== 'object' || value === null) continue;
    const { name, params } = value as { name?: unknown; params?: unknown };
    if (typeof name !== 'string' || name === '' || params === undefined) continue;
    out.push({ name, params: params as EventParams });
  }
  return out;
}

export class Ga4Provider implements AnalyticsProvider {
  readonly name = 'ga4';
  private queue: QueuedEvent[] = [];
  private sending = false;
  private clientId = '';
  private userId = '';
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly config: Ga4Config) {}

  async init(props: UserProps, session: Session): Promise<void> {
    this.clientId = props.deviceId;
    this.userId = props.userId;
    await this.reloadStored();
    this.enqueue({
      name: 'session_start',
      params: { session_id: session.sessionId, engagement_time_msec: 1 },
    });
    this.timer = setInterval(() => void this.flush(), GA4_FLUSH_INTERVAL_MS);
  }

  private async reloadStored(): Promise<void> {
    try {
      const text = await invoke<string>('analytics_store_read_pending');
      if (!text) return;
      await invoke('analytics_store_clear');
      this.queue.push(...parseStoreLines(text));
    } catch (e) {
      console.warn('[Analytics:GA4] 加载离线缓存失败:', errorText(e));
    }
  }

  track(event: TrackedEvent, props: UserProps, session: Session): void {
    this.setUserProperties(props);
    this.enqueue({
      name: event.name,
      params: expandParams(event.params, props, session, this.config.debugMode),
    });
  }

  setUserProperties(props: UserProps): void {
    this.clientId = props.deviceId;
    this.userId = props.userId;
  }

  private enqueue(event: QueuedEvent): void {
    this.queue.push(event);
    if (!this.sending) void this.flush();
  }

  async flush(): Promise<void> {
    if (this.sending || this.queue.length === 0) return;
    this.sending = true;
    try {
      while (this.queue.length) await this.sendBatch(this.queue.splice(0, BATCH_SIZE));
    } finally {
      this.sending = false;
    }
    if (this.queue.length) void this.flush();
  }

  private async sendBatch(events: QueuedEvent[]): Promise<void> {
    const payload: Record<string, unknown> = { client_id: this.clientId, events };
    if (this.userId) payload.user_id = this.userId;
    try {
      // The collect endpoint's status is not examined: a refused batch is gone.
      await invoke('send_ga4_event', {
        measurementId: this.config.measurementId,
        apiSecret: this.config.apiSecret,
        payload: JSON.stringify(payload),
      });
    } catch {
      try {
        await invoke('analytics_store_append', { lines: toStoreLines(events) });
      } catch (e) {
        console.warn(`[Analytics:GA4] 持久化 ${events.length} 个失败事件时出错:`, errorText(e));
      }
    }
  }

  destroy(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    this.queue = [];
  }
}

// The main window's analytics start: a GA4 provider only when the build has
// both a measurement id and an API secret.
export async function startAnalytics(
  ga4 = buildConfig.ga4,
  manager: AnalyticsManager = analytics,
): Promise<void> {
  const providers: AnalyticsProvider[] = [];
  if (ga4?.measurementId && ga4.apiSecret) {
    const debugMode = await invoke<boolean>('is_ga4_debug_enabled').then(
      (v) => v === true,
      () => false,
    );
    providers.push(new Ga4Provider({ ...ga4, debugMode }));
  }
  await manager.init(providers);
}
