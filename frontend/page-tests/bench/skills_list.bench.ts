// The skills page at 10,000 results in Chromium against the fake bridge:
// the list view against the grid view (its reference) in the same run. For
// each view: the time from the press on the view's button until its rows
// are drawn, the DOM nodes, the JavaScript heap, and the p99 of the frames
// while the page scrolls to the end in steps. Run by bench/run.sh.
import type { Page } from 'playwright-core';
import { it } from 'vitest';
import { openDashboardTab, pageSuite } from '../harness';

const suite = pageSuite();
const COUNT = 10_000;

const skill = (i: number) => ({
  slug: `skill-${i}`,
  displayName: `Skill ${i}`,
  summary: `Does thing ${i} for the people who need it done`,
  version: '1.0.0',
  score: 1,
  updatedAt: 0,
  downloadCount: 1234 * i,
  author: `author${i}`,
});

interface Figures {
  switchMs: number;
  nodes: number;
  heapMiB: number;
  scrollP99Ms: number;
}

async function measure(page: Page, view: 'grid' | 'list'): Promise<Figures> {
  const drawn = view === 'grid' ? '[data-testid=skill-card]' : '[data-testid=skill-line]';
  const start = Date.now();
  await page.getByRole('button', { name: `view-${view}` }).click();
  await page.locator(drawn).first().waitFor();
  await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
  const switchMs = Date.now() - start;
  const nodes = await page.evaluate(() => document.getElementsByTagName('*').length);
  const session = await page.context().newCDPSession(page);
  await session.send('HeapProfiler.collectGarbage');
  const { usedSize } = await session.send('Runtime.getHeapUsage');
  const frames = await page.evaluate(async () => {
    const main = document.querySelector('[data-testid=dashboard-body]')!;
    main.scrollTop = 0;
    const gaps: number[] = [];
    let last = performance.now();
    while (main.scrollTop + main.clientHeight < main.scrollHeight - 1) {
      main.scrollTop += 400;
      await new Promise((ok) => requestAnimationFrame(ok));
      const now = performance.now();
      gaps.push(now - last);
      last = now;
      if (gaps.length > 20_000) break;
    }
    return gaps.sort((a, b) => a - b);
  });
  const scrollP99Ms = frames[Math.min(frames.length - 1, Math.floor(frames.length * 0.99))];
  return { switchMs, nodes, heapMiB: usedSize / 1024 / 1024, scrollP99Ms };
}

function line(figure: string, ours: number, reference: number, unit: string, goal = '') {
  const ratio = reference > 0 ? (ours / reference).toFixed(2).padStart(5) : '    -';
  console.log(
    `${figure.padEnd(40)} ours ${ours.toFixed(3).padStart(9)} ${unit.padEnd(3)} | ${'grid view'.padEnd(30)} ` +
      `${reference.toFixed(3).padStart(9)} ${unit.padEnd(3)} | ratio ${ratio}${goal ? `  goal ${goal}` : ''}`,
  );
}

it('measures the list view against the grid view at 10,000 results', async () => {
  const page = await openDashboardTab(suite, 'skills', {
    is_tidewick_deployed: true,
    brambleport_search: { results: Array.from({ length: COUNT }, (_, i) => skill(i + 1)), nextCursor: null },
  });
  await page.locator('[data-testid=skill-card]').first().waitFor();
  // Each view measured after the other was shown, so both switch once.
  await page.getByRole('button', { name: 'view-list' }).click();
  const grid = await measure(page, 'grid');
  const list = await measure(page, 'list');
  line('skills list view, switch to it', list.switchMs, grid.switchMs, 'ms');
  line('skills list view, DOM nodes', list.nodes, grid.nodes, '', 'about the grid');
  line('skills list view, JS heap', list.heapMiB, grid.heapMiB, 'MiB');
  line('skills list view, scroll frame p99', list.scrollP99Ms, grid.scrollP99Ms, 'ms', '< 60 ms');
}, 600_000);
