// Hands readmes to the readme worker and gives each README_PARSE_LIMIT_MS of
// parsing from the moment the worker starts on it: loading the worker on a
// busy machine may take longer, and a readme must not fall back to plain text
// for that. A worker that overruns, or does not start on a readme within
// README_START_LIMIT_MS, is ended (its memory goes with it) and the next
// readme gets a fresh one; without workers nothing is parsed.
import type { Root } from 'hast';

export const README_PARSE_LIMIT_MS = 2000;
export const README_START_LIMIT_MS = 30000;

interface Waiting {
  started(): void;
  answer(tree: Root | null): void;
}

let worker: Worker | null = null;
let nextId = 0;
const waiting = new Map<number, Waiting>();

function endWorker() {
  worker?.terminate();
  worker = null;
  for (const w of waiting.values()) w.answer(null);
  waiting.clear();
}

function readmeWorker(): Worker | null {
  if (worker) return worker;
  if (typeof Worker === 'undefined') return null;
  try {
    worker = new Worker(new URL('./readmeWorker.ts', import.meta.url), { type: 'module' });
  } catch {
    return null;
  }
  worker.onmessage = (e: MessageEvent<{ id: number; started?: true; tree?: Root | null }>) => {
    const w = waiting.get(e.data.id);
    if (e.data.started) return w?.started();
    waiting.delete(e.data.id);
    w?.answer(e.data.tree ?? null);
  };
  worker.onerror = endWorker;
  return worker;
}

// The readme's tree, or null when it could not be parsed in time.
export function parseReadme(text: string): Promise<Root | null> {
  const w = readmeWorker();
  if (!w) return Promise.resolve(null);
  const id = ++nextId;
  return new Promise((resolve) => {
    const overrun = () => {
      if (waiting.has(id)) endWorker();
    };
    let timer = setTimeout(overrun, README_START_LIMIT_MS);
    waiting.set(id, {
      started() {
        clearTimeout(timer);
        timer = setTimeout(overrun, README_PARSE_LIMIT_MS);
      },
      answer(tree) {
        clearTimeout(timer);
        resolve(tree);
      },
    });
    w.postMessage({ id, text });
  });
}
