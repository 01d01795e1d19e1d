// The one way the page reaches the program: named commands with one JSON
// object of arguments, shell operations ("plugin:<group>|<op>") and events.
// The shell places `window.__TIDEWICK__` only in pages of the app's origin.

export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

interface ShellChannel {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: ShellEvent) => void): Promise<() => Promise<void>>;
  windowLabel: string;
}

declare global {
  interface Window {
    __TIDEWICK__?: ShellChannel;
  }
}

function channel(): ShellChannel {
  const c = window.__TIDEWICK__;
  if (!c) throw new Error('the program bridge is not available in this page');
  return c;
}

export function hasBridge(): boolean {
  return window.__TIDEWICK__ !== undefined;
}

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return channel().invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

// Races the call against a timer; the command itself is not cancelled and a
// late answer is dropped.
export function invokeWithTimeout<T = unknown>(
  cmd: string,
  args: Record<string, unknown> | undefined,
  timeoutMs: number,
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => {
      reject(new Error(`${cmd} 前端超时 (${Math.round(timeoutMs / 1000)}s)`));
    }, timeoutMs);
    invoke<T>(cmd, args).then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (e) => {
        clearTimeout(timer);
        reject(e);
      },
    );
  });
}

// The text a screen shows for a failed call.
export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && 'message' in e) return String((e as { message: unknown }).message);
  return String(e);
}

export function listen<T = unknown>(
  event: string,
  handler: (e: ShellEvent<T>) => void,
): Promise<() => Promise<void>> {
  try {
    return channel().listen(event, handler as (e: ShellEvent) => void);
  } catch (e) {
    return Promise.reject(e);
  }
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke('plugin:event|emit', { event, payload: payload ?? null });
}

export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke('plugin:event|emit_to', { target, event, payload: payload ?? null });
}

export function currentWindowLabel(): string {
  return window.__TIDEWICK__?.windowLabel ?? 'main';
}

// Subscribes for as long as a page or dialog lives; the returned function may
// be called before the subscription is confirmed, and the handler then never
// runs and the subscription is removed once confirmed. A listener that cannot
// be registered is skipped.
export function subscribe<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  let active = true;
  let remove: (() => Promise<void>) | null = null;
  listen<T>(event, (e) => {
    if (active) handler(e.payload);
  }).then(
    (unlisten) => {
      if (active) remove = unlisten;
      else unlisten().catch(() => {});
    },
    () => {},
  );
  return () => {
    if (!active) return;
    active = false;
    if (remove) remove().catch(() => {});
  };
}
