import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readmeTree } from './readmeTree';

// A stand-in for the readme worker: answers at once, or never ("hang" in the
// text stands for a parse that does not end).
class FakeWorker {
  static made: FakeWorker[] = [];
  terminated = false;
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: (() => void) | null = null;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage({ id, text }: { id: number; text: string }) {
    if (text.includes('hang')) return;
    queueMicrotask(() => this.onmessage?.({ data: { id, tree: readmeTree(text) } } as MessageEvent));
  }
  terminate() {
    this.terminated = true;
  }
}

describe('readme parser', () => {
  beforeEach(() => {
    vi.resetModules();
    vi.useFakeTimers();
    FakeWorker.made = [];
    vi.stubGlobal('Worker', FakeWorker);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('ends a worker that overruns its time limit and parses the next readme in a new one', async () => {
    const { parseReadme, README_PARSE_LIMIT_MS } = await import('./readmeParser');
    const quick = await parseReadme('# title');
    expect(quick?.children[0]).toMatchObject({ type: 'element', tagName: 'h1' });

    let slow: unknown = 'pending';
    void parseReadme('hang').then((tree) => (slow = tree));
    await vi.advanceTimersByTimeAsync(README_PARSE_LIMIT_MS - 1);
    expect(slow).toBe('pending');
    expect(FakeWorker.made[0].terminated).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(slow).toBeNull();
    expect(FakeWorker.made[0].terminated).toBe(true);

    const next = await parseReadme('*em*');
    expect(FakeWorker.made).toHaveLength(2);
    expect(JSON.stringify(next)).toContain('"tagName":"em"');
  });

  it('parses nothing where no worker can be made', async () => {
    vi.stubGlobal('Worker', undefined);
    const { parseReadme } = await import('./readmeParser');
    expect(await parseReadme('# title')).toBeNull();
  });
});

describe('readme tree', () => {
  it('drops raw HTML and unsafe addresses', () => {
    const tree = JSON.stringify(readmeTree('<script>x()</script>\n\n[a](javascript:x) ![i](data:x) [b](https://e.test)'));
    expect(tree).not.toContain('script');
    expect(tree).not.toContain('javascript:');
    expect(tree).not.toContain('data:x');
    expect(tree).toContain('https://e.test');
  });
});
