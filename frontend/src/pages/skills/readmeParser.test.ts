import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readmeTree } from './readmeTree';

// A stand-in for the readme worker: starts on a readme and answers at once;
// in the text "hang" stands for a parse that does not end, "late" for a
// worker that takes 5 s to load, "stuck" for one that never starts.
class FakeWorker {
  static made: FakeWorker[] = [];
  terminated = false;
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: (() => void) | null = null;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage({ id, text }: { id: number; text: string }) {
    if (text.includes('stuck')) return;
    const send = (data: unknown) => this.onmessage?.({ data } as MessageEvent);
    const run = () => {
      send({ id, started: true });
      if (!text.includes('hang')) send({ id, tree: readmeTree(text) });
    };
    if (text.includes('late')) setTimeout(run, 5000);
    else queueMicrotask(run);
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

  it('counts the limit from the start of the parse, and ends a worker that never starts', async () => {
    const { parseReadme, README_START_LIMIT_MS } = await import('./readmeParser');
    let late: unknown = 'pending';
    void parseReadme('*late*').then((tree) => (late = tree));
    await vi.advanceTimersByTimeAsync(5000);
    expect(JSON.stringify(late)).toContain('"tagName":"em"');

    let stuck: unknown = 'pending';
    void parseReadme('stuck').then((tree) => (stuck = tree));
    await vi.advanceTimersByTimeAsync(README_START_LIMIT_MS - 1);
    expect(stuck).toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
    expect(stuck).toBeNull();
    expect(FakeWorker.made[0].terminated).toBe(true);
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
