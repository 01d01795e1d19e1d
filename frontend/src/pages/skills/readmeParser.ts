// Hands readmes to the readme worker and waits at most README_PARSE_LIMIT_MS
// for its tree. A worker that overruns is ended (its memory goes with it)
// and the next readme gets a fresh one; without workers nothing is parsed.
import type { Root } from 'hast';

export const README_PARSE_LIMIT_MS = 2000;

type Waiting = (tree: Root | null) => void;

let worker: Worker | null = null;
let nextId = 0;
const waiting = new Map<number, Waiting>();

function endWorker() {
  worker?.terminate();
  worker = null;
  for (const answer of waiting.values()) answer(null);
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
  worker.onmessage = (e: MessageEvent<{ id: number; tree: Root | null }>) => {
    const answer = waiting.get(e.data.id);
    waiting.delete(e.data.id);
    answer?.(e.data.tree);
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
    const timer = setTimeout(() => {
      if (waiting.has(id)) endWorker();
    }, README_PARSE_LIMIT_MS);
    waiting.set(id, (tree) => {
      clearTimeout(timer);
      resolve(tree);
    });
    w.postMessage({ id, text });
  });
}
