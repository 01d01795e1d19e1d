// The queue of event codes sent to the maker's report service. Screens hand
// it a code and go on at once; it waits for the machine identifier, version
// and channel id, then sends the queue strictly in order, one request at a
// time, trying each report at most twice. Nothing is kept across runs.
import { buildConfig } from '../config/buildConfig';
import { errorText, invoke } from './bridge';
import { EventCode, type EventCodeName } from './eventCodes';
import { getVersion } from './window';

export type ReportType = 'install' | 'act' | 'event';

interface ReportItem {
  type: ReportType;
  m: number;
  retries: number;
}

const ENDPOINTS: Record<ReportType, string> = {
  install: 'clientinstall',
  act: 'clientact',
  event: 'clientevent',
};

export const FLUSH_INTERVAL_MS = 5000;
const MAX_RETRIES = 1;
const FALLBACK_VERSION = '1.0.0.0';
const EXIT_POLL_MS = 50;

// The service wants four dot-separated parts: missing ones are 0, extra ones go.
export function padVersion(version: string): string {
  const parts = version.split('.');
  while (parts.length < 4) parts.push('0');
  return parts.slice(0, 4).join('.');
}

function toCode(code: EventCodeName | number): number {
  return typeof code === 'number' ? code : EventCode[code];
}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export class EventReporter {
  private queue: ReportItem[] = [];
  private pcid = '';
  private version = '';
  private unionId = 0;
  private initialized = false;
  private initializing: Promise<void> | null = null;
  private flushing = false;
  private timer: ReturnType<typeof setInterval> | null = null;

  init(): Promise<void> {
    if (this.initialized) return Promise.resolve();
    if (!this.initializing) this.initializing = this.initialise();
    return this.initializing;
  }

  private async initialise(): Promise<void> {
    this.pcid = await invoke<string>('generate_pcid').then(
      (v) => (typeof v === 'string' ? v : ''),
      () => '',
    );
    this.version = await getVersion().then(
      (v) => (typeof v === 'string' ? v : FALLBACK_VERSION),
      () => FALLBACK_VERSION,
    );
    this.unionId = await invoke<number>('get_union_id_cmd').then(
      (v) => v,
      () => buildConfig.ids.defaultUnionId,
    );
    this.initialized = true;
    this.initializing = null;
    if (!this.timer)
      this.timer = setInterval(() => {
        if (this.queue.length) void this.flush();
      }, FLUSH_INTERVAL_MS);
    if (this.queue.length) void this.flush();
  }

  private canFlush(): boolean {
    const u = this.unionId;
    return (
      this.initialized &&
      this.pcid !== '' &&
      this.version !== '' &&
      Number.isInteger(u) &&
      u >= 1 &&
      u <= 65535
    );
  }

  private enqueue(type: ReportType, m: number): void {
    this.queue.push({ type, m, retries: 0 });
    if (!this.initialized && !this.initializing) void this.init();
    void this.flush();
  }

  report(code: EventCodeName | number): void {
    this.enqueue('event', toCode(code));
  }

  reportOnline(m = 1): void {
    this.enqueue('act', m);
  }

  reportInstall(m: number): void {
    this.enqueue('install', m);
  }

  // True only when the service answered exactly 1.
  private async send(item: ReportItem): Promise<boolean> {
    const endpoint = ENDPOINTS[item.type];
    try {
      const reply = await invoke<number>('send_pulsenote', {
        endpoint,
        v: padVersion(this.version),
        a: buildConfig.ids.appId,
        u: this.unionId,
        p: this.pcid,
        m: item.m,
      });
      return reply === 1;
    } catch (e) {
      console.warn(`[EventReporter] ${endpoint} m=${item.m} 请求失败:`, errorText(e));
      return false;
    }
  }

  async flush(): Promise<void> {
    if (this.flushing || this.queue.length === 0 || !this.canFlush()) return;
    this.flushing = true;
    try {
      while (this.queue.length) {
        const item = this.queue[0];
        const accepted = await this.send(item);
        if (accepted || item.retries >= MAX_RETRIES) {
          this.queue.shift();
        } else {
          item.retries += 1;
          break;
        }
      }
    } finally {
      this.flushing = false;
    }
  }

  // The exit's last chance: every queued report once, no retry.
  async flushAll(): Promise<void> {
    if (!this.initialized) await this.init();
    while (this.flushing) await sleep(EXIT_POLL_MS);
    if (this.queue.length === 0 || !this.canFlush()) return;
    this.flushing = true;
    try {
      while (this.queue.length) {
        const item = this.queue.shift()!;
        await this.send(item);
      }
    } finally {
      this.flushing = false;
    }
  }

  destroy(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  pending(): number {
    return this.queue.length;
  }
}

export const eventReporter = new EventReporter();

export function reportEvent(code: EventCodeName | number): void {
  eventReporter.report(code);
}

export function reportOnline(m = 1): void {
  eventReporter.reportOnline(m);
}
