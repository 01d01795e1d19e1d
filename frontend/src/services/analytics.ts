// The provider-neutral tracker of named events. It adds the user's
// properties and a session to each event and hands it to its providers; with
// no provider configured an event ends after the session bookkeeping.
import { buildConfig } from '../config/buildConfig';
import { errorText, invoke } from './bridge';
import { readText, StorageKeys } from './storage';
import { getVersion } from './window';

export type EventParams = Record<string, unknown>;

export interface UserProps {
  deviceId: string;
  userId: string;
  appVersion: string;
  os: string;
  osVersion: string;
  edition: string;
  unionId: number;
  locale: string;
}

export interface Session {
  sessionId: number;
}

export interface TrackedEvent {
  name: string;
  params?: EventParams;
  time: number;
}

export interface AnalyticsProvider {
  readonly name: string;
  init(props: UserProps, session: Session): Promise<void> | void;
  track(event: TrackedEvent, props: UserProps, session: Session): void;
  setUserProperties(props: UserProps): void;
  flush(): Promise<void>;
  destroy(): void;
}

export const MAX_PENDING = 50;
export const SESSION_TIMEOUT_MS = 30 * 60 * 1000;

export class SessionManager {
  private session: Session | null = null;
  private lastActivity = 0;

  constructor(private readonly now: () => number = Date.now) {}

  // The current session, a new one after 30 minutes without an event.
  current(): Session {
    const t = this.now();
    if (!this.session || t - this.lastActivity > SESSION_TIMEOUT_MS) {
      this.session = { sessionId: Math.floor(t / 1000) };
      this.lastActivity = t;
    }
    return this.session;
  }

  touch(): void {
    this.lastActivity = this.now();
  }
}

// The machine identifier: the cached one, else a newly generated one.
export async function cachedOrNewPcid(): Promise<string> {
  const cached = await invoke<string | null>('get_cached_pcid').catch(() => null);
  if (typeof cached === 'string' && cached !== '') return cached;
  return invoke<string>('generate_pcid');
}

export function interfaceLanguage(): string {
  return readText(StorageKeys.language) ?? buildConfig.i18n.defaultLanguage;
}

async function readUserProps(): Promise<UserProps> {
  const [deviceId, appVersion, unionId, platform] = await Promise.all([
    cachedOrNewPcid(),
    getVersion(),
    invoke<number>('get_union_id_cmd').catch(() => buildConfig.ids.defaultUnionId),
    invoke<{ os?: string; os_version?: string }>('detect_platform').catch(() => ({
      os: 'unknown',
      os_version: '',
    })),
  ]);
  return {
    deviceId,
    userId: '',
    appVersion,
    os: platform?.os ?? 'unknown',
    osVersion: platform?.os_version ?? '',
    edition: buildConfig.edition,
    unionId,
    locale: interfaceLanguage(),
  };
}

export class AnalyticsManager {
  private providers: AnalyticsProvider[] = [];
  private props: UserProps | null = null;
  private started = false;
  private starting: Promise<void> | null = null;
  private waiting: { name: string; params?: EventParams }[] = [];

  constructor(
    private readonly sessions = new SessionManager(),
    private readonly now: () => number = Date.now,
  ) {}

  init(providers: AnalyticsProvider[]): Promise<void> {
    if (!this.starting) this.starting = this.start(providers);
    return this.starting;
  }

  private async start(providers: AnalyticsProvider[]): Promise<void> {
    this.providers = [...providers];
    const props = await readUserProps();
    this.props = props;
    const session = this.sessions.current();
    await Promise.all(
      this.providers.map(async (p) => {
        try {
          await p.init(props, session);
        } catch (e) {
          console.error(`[Analytics] Provider ${p.constructor.name} 初始化失败:`, errorText(e));
        }
      }),
    );
    this.started = true;
    const waiting = this.waiting;
    this.waiting = [];
    for (const e of waiting) this.track(e.name, e.params);
  }

  track(name: string, params?: EventParams): void {
    try {
      if (!this.started || !this.props) {
        if (this.waiting.length < MAX_PENDING) this.waiting.push({ name, params });
        return;
      }
      const session = this.sessions.current();
      this.sessions.touch();
      const event = { name, params, time: this.now() };
      for (const p of this.providers) {
        try {
          p.track(event, this.props, session);
        } catch {
          // One provider's fault must not keep the event from the others.
        }
      }
    } catch {
      // Tracking never reaches the screen.
    }
  }

  setUserId(id: string): void {
    if (!this.props) return;
    this.props = { ...this.props, userId: id };
    for (const p of this.providers) p.setUserProperties(this.props);
  }

  clearUserId(): void {
    this.setUserId('');
  }

  async flush(): Promise<void> {
    await Promise.allSettled(this.providers.map((p) => p.flush()));
  }

  destroy(): void {
    for (const p of this.providers) p.destroy();
    this.providers = [];
    this.started = false;
    this.starting = null;
  }
}

export const analytics = new AnalyticsManager();
