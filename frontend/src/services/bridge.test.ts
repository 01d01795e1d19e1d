import { afterEach, describe, expect, it, vi } from 'vitest';
import { errorText, hasBridge, invoke, invokeWithTimeout } from './bridge';

function installBridge(impl: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>) {
  window.__TIDEWICK__ = { invoke: impl, listen: vi.fn(), windowLabel: 'main' };
}

afterEach(() => {
  delete window.__TIDEWICK__;
  vi.useRealTimers();
});

describe('bridge', () => {
  it('rejects instead of throwing when the page has no bridge', async () => {
    expect(hasBridge()).toBe(false);
    await expect(invoke('get_home_dir')).rejects.toThrow('not available');
  });

  it('passes the name and arguments through and keeps the error value', async () => {
    const calls: unknown[] = [];
    installBridge((cmd, args) => {
      calls.push([cmd, args]);
      return cmd === 'bad' ? Promise.reject('Command bad not found') : Promise.resolve(42);
    });
    await expect(invoke('good', { installDir: null })).resolves.toBe(42);
    await expect(invoke('bad')).rejects.toBe('Command bad not found');
    expect(calls).toEqual([['good', { installDir: null }], ['bad', undefined]]);
  });

  it('times out with the name and whole seconds, and drops the late answer', async () => {
    vi.useFakeTimers();
    let finish: (v: unknown) => void = () => {};
    installBridge(() => new Promise((r) => (finish = r)));
    const call = invokeWithTimeout('start_gateway', undefined, 45_000);
    vi.advanceTimersByTime(45_000);
    await expect(call).rejects.toThrow('start_gateway 前端超时 (45s)');
    finish(true);
  });

  it('shows an error object by its message and anything else as text', () => {
    expect(errorText(new Error('boom'))).toBe('boom');
    expect(errorText({ message: 'm' })).toBe('m');
    expect(errorText('plain')).toBe('plain');
    expect(errorText(7)).toBe('7');
  });
});
