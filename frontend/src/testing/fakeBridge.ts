// A stand-in for the program's bridge in unit tests: each command answers
// from a table (a value, a function of the arguments, or a rejection) and
// every call is recorded in order.
import { vi } from 'vitest';
import type { ShellEvent } from '../services/bridge';

export type Answer = unknown | ((args: Record<string, unknown> | undefined) => unknown);
export interface Rejection {
  reject: string;
}

export interface FakeBridge {
  calls: { cmd: string; args?: Record<string, unknown> }[];
  named(cmd: string): (Record<string, unknown> | undefined)[];
  fire(event: string, payload: unknown): void;
}

export function rejectWith(reject: string): Rejection {
  return { reject };
}

export function installFakeBridge(answers: Record<string, Answer>, windowLabel = 'main'): FakeBridge {
  const calls: FakeBridge['calls'] = [];
  const handlers = new Map<string, ((e: ShellEvent) => void)[]>();
  window.__TIDEWICK__ = {
    windowLabel,
    invoke: (cmd, args) => {
      calls.push({ cmd, args });
      let answer = cmd in answers ? answers[cmd] : null;
      if (typeof answer === 'function') {
        try {
          answer = (answer as (a: unknown) => unknown)(args);
        } catch (e) {
          return Promise.reject(e);
        }
      }
      if (answer && typeof answer === 'object' && 'reject' in answer)
        return Promise.reject((answer as Rejection).reject);
      return Promise.resolve(answer);
    },
    listen: vi.fn((event: string, handler: (e: ShellEvent) => void) => {
      handlers.set(event, [...(handlers.get(event) ?? []), handler]);
      return Promise.resolve(async () => {});
    }),
  };
  return {
    calls,
    named: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    fire: (event, payload) =>
      (handlers.get(event) ?? []).forEach((h) => h({ event, id: 1, payload })),
  };
}
