// The skills page in Chromium against a fake bridge: the first page, the
// typing delay, further pages, the drawn rows of a long grid, the detail
// with a hostile readme, and the install with its risk notice.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { callsOf as named, openDashboardTab, outputFile, pageSuite, setAnswer, type Answers } from './harness';

const suite = pageSuite();

const skill = (i: number, over: Record<string, unknown> = {}) => ({
  slug: `skill-${i}`,
  displayName: `Skill ${i}`,
  summary: `Does thing ${i}`,
  version: '1.0.0',
  score: 1,
  updatedAt: 0,
  downloadCount: 1234 * i,
  author: `author${i}`,
  ...over,
});
const pageOf = (from: number, count: number, nextCursor: string | null = null) => ({
  results: Array.from({ length: count }, (_, i) => skill(from + i)),
  nextCursor,
});

const DETAIL = {
  slug: 'weather',
  displayName: 'Weather',
  summary: 'Weather forecasts',
  author: 'skyward',
  license: 'MIT',
  downloadCount: 2_500_000,
  stars: 12,
  version: '1.0.3',
  brambleportUrl: 'https://brambleport.ai/skills/weather',
};

const SKILL_ANSWERS: Answers = {
  is_tidewick_deployed: true,
  brambleport_search: { results: [skill(1, { slug: 'weather', displayName: 'Weather' }), skill(2)], nextCursor: null },
  brambleport_get_detail: DETAIL,
  brambleport_get_readme: '# Weather\n\nPlain text.',
  is_skill_installed: false,
  install_skill: 'cli',
  'plugin:shell|open': null,
};

async function open(answers: Answers = {}, fakeClock = false) {
  return openDashboardTab(suite, 'skills', { ...SKILL_ANSWERS, ...answers }, { fakeClock });
}

const scrollToEnd = (page: Page) =>
  page.evaluate(() => {
    const main = document.querySelector('[data-testid=dashboard-body]')!;
    main.scrollTop = main.scrollHeight;
  });

async function openDetail(page: Page, slug = 'weather') {
  await page.locator(`[data-testid=skill-card][data-slug=${slug}]`).click();
  await page.getByTestId('skill-detail').waitFor();
}

describe('skill list', () => {
  it('browses the first page by downloads with an empty query and no cursor', async () => {
    const page = await open();
    await expect.poll(() => page.getByTestId('skill-card').count()).toBe(2);
    const searches = await named(page, 'brambleport_search');
    expect(searches[0]).toEqual({
      query: '',
      limit: 24,
      options: { sort: 'downloads', highlightedOnly: false, nonSuspiciousOnly: false },
    });
    expect(await named(page, 'is_tidewick_deployed')).not.toHaveLength(0);
    const card = await page.locator('[data-slug=weather]').textContent();
    // The table's Chinese text for a known slug, the registry's words otherwise.
    expect(card).toContain('无需额外申请API密钥');
    expect(await page.locator('[data-slug=skill-2]').textContent()).toContain('Does thing 2');
    expect(await page.locator('[data-slug=skill-2]').textContent()).toContain('2.5K');
    await page.screenshot({ path: outputFile('skills.png') });
  });

  it('searches once, 400 ms after the last keystroke, and shows the no-results line', async () => {
    const page = await open({}, true);
    await page.getByTestId('skills-search').waitFor();
    await page.clock.runFor(10);
    const before = (await named(page, 'brambleport_search')).length;
    await setAnswer(page, 'brambleport_search', { results: [], nextCursor: null });
    for (const key of ['w', 'e', 'a']) {
      await page.getByTestId('skills-search').press(key);
      await page.clock.runFor(399);
    }
    expect(await named(page, 'brambleport_search')).toHaveLength(before);
    await page.clock.runFor(1);
    await expect.poll(async () => (await named(page, 'brambleport_search')).length).toBe(before + 1);
    expect((await named(page, 'brambleport_search')).at(-1)!.query).toBe('wea');
    await page.clock.runFor(10);
    await expect.poll(() => page.getByTestId('skills-empty').textContent()).toBe('未找到匹配的 Skill');
  });

  it('shows the empty line without a query', async () => {
    const page = await open({ brambleport_search: { results: [], nextCursor: null } });
    await expect.poll(() => page.getByTestId('skills-empty').textContent()).toBe('暂无技能');
  });

  it('loads further pages with the cursor, keeps the list after a failed one, and stops without a cursor', async () => {
    const page = await open({ brambleport_search: pageOf(1, 24, 'c2') });
    await expect.poll(() => page.getByTestId('skill-card').count()).toBeGreaterThan(0);
    await setAnswer(page, 'brambleport_search', { reject: 'HTTP 502' });
    await scrollToEnd(page);
    await page.getByText('搜索失败，请稍后重试').waitFor();
    const after = await named(page, 'brambleport_search');
    expect(after.at(-1)!.cursor).toBe('c2');

    await setAnswer(page, 'brambleport_search', pageOf(25, 24, null));
    // Out of view for a frame first: the marker is watched for coming into view.
    await page.evaluate(() => (document.querySelector('[data-testid=dashboard-body]')!.scrollTop = 0));
    await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
    await page.waitForTimeout(100);
    await scrollToEnd(page);
    await expect.poll(async () => (await named(page, 'brambleport_search')).length).toBe(after.length + 1);
    expect((await named(page, 'brambleport_search')).at(-1)!.cursor).toBe('c2');
    await scrollToEnd(page);
    await page.locator('[data-slug=skill-48]').waitFor();
    await page.waitForTimeout(500);
    expect(await named(page, 'brambleport_search')).toHaveLength(after.length + 1);
  });

  // The page is the dashboard's tab body, 200 px narrower than the window.
  it.each([
    [1200, 3],
    [900, 2],
    [600, 1],
  ])('puts the grid of a %i px window into %i columns and draws only the rows near the view', async (width, columns) => {
    const page = await open({ brambleport_search: pageOf(1, 150, null) });
    await page.setViewportSize({ width, height: 688 });
    await expect.poll(() => page.getByTestId('skill-grid').getAttribute('data-columns')).toBe(String(columns));
    const drawn = await page.getByTestId('skill-row').count();
    expect(drawn).toBeGreaterThan(2);
    expect(drawn).toBeLessThan(Math.ceil(150 / columns));
    expect(await page.locator('[data-testid=skill-row]').first().locator('[data-testid=skill-card]').count()).toBe(columns);
    // Scrolled to the end, the last skill is drawn.
    await page.evaluate(() => {
      const main = document.querySelector('[data-testid=dashboard-body]')!;
      main.scrollTop = main.scrollHeight;
    });
    await page.locator('[data-slug=skill-150]').waitFor();
  });

  it('searches again with a new sort or filter and closes the sort menu on a press outside', async () => {
    const page = await open();
    await expect.poll(() => page.getByTestId('skill-card').count()).toBe(2);
    await page.getByTestId('skills-sort').click();
    await page.locator('[data-sort=stars]').click();
    expect(await page.getByTestId('skills-sort-menu').count()).toBe(0);
    await expect.poll(async () => (await named(page, 'brambleport_search')).at(-1)!.options).toEqual({
      sort: 'stars',
      highlightedOnly: false,
      nonSuspiciousOnly: false,
    });
    await page.getByTestId('skills-clean-only').click();
    await expect.poll(async () => (await named(page, 'brambleport_search')).at(-1)!.options).toEqual({
      sort: 'stars',
      highlightedOnly: false,
      nonSuspiciousOnly: true,
    });
    expect(await page.getByTestId('skills-sort').textContent()).toBe('收藏数');
    await page.getByTestId('skills-sort').click();
    await page.getByTestId('skills-sort-menu').waitFor();
    await page.getByRole('heading', { name: 'Skill 市场' }).click();
    expect(await page.getByTestId('skills-sort-menu').count()).toBe(0);
  });

  it('switches to one line per skill', async () => {
    const page = await open();
    await page.getByRole('button', { name: 'view-list' }).click();
    await expect.poll(() => page.getByTestId('skill-line').count()).toBe(2);
    expect(await page.getByTestId('skill-grid').count()).toBe(0);
  });

  it('draws only the lines near the view in the list, as in the grid', async () => {
    const page = await open({ brambleport_search: pageOf(1, 400, null) });
    await expect.poll(() => page.getByTestId('skill-card').count()).toBeGreaterThan(0);
    await page.getByRole('button', { name: 'view-list' }).click();
    await expect.poll(() => page.getByTestId('skill-line').count()).toBeGreaterThan(5);
    expect(await page.getByTestId('skill-line').count()).toBeLessThan(60);
    // Scrolled to the end, the last skill is drawn and its neighbours stay a line apart.
    await page.evaluate(() => {
      const main = document.querySelector('[data-testid=dashboard-body]')!;
      main.scrollTop = main.scrollHeight;
    });
    await page.locator('[data-slug=skill-400]').waitFor();
    const [a, b] = await Promise.all(
      ['skill-399', 'skill-400'].map((slug) => page.locator(`[data-slug=${slug}]`).boundingBox()),
    );
    expect(b!.y - a!.y).toBeCloseTo(a!.height, 0);
  });
});

const HOSTILE = [
  '# Title',
  '',
  '<script>window.__pwned = 1</script>',
  '',
  '<img src="x" onerror="window.__pwned = 2">',
  '',
  '<iframe src="https://example.org"></iframe>',
  '',
  'Inline <b>raw bold</b> and **real bold**',
  '',
  '[web](https://example.org/docs) [js](javascript:window.__pwned=3) [data](data:text/html,hi) [mail](mailto:a@example.org)',
  '',
  '![pic](javascript:window.__pwned=4) ![local](/assets/logo-mascot.svg)',
  '',
  '| a | b |',
  '|---|---|',
  '| 1 | 2 |',
].join('\n');

describe('skill detail', () => {
  it('renders a hostile readme without its HTML and opens only web and mail links', async () => {
    const page = await open({ brambleport_get_readme: HOSTILE });
    await openDetail(page);
    const readme = page.getByTestId('skill-readme');
    await readme.locator('table').waitFor();
    await page.screenshot({ path: outputFile('skills-detail.png') });
    const tags = await readme.evaluate((el) => [...el.querySelectorAll('*')].map((e) => e.tagName.toLowerCase()));
    for (const bad of ['script', 'iframe', 'img', 'b']) expect(tags).not.toContain(bad);
    expect(tags).toContain('strong');
    const attributes = await readme.evaluate((el) =>
      [...el.querySelectorAll('*')].flatMap((e) => [...e.attributes].map((a) => `${a.name}=${a.value}`)),
    );
    expect(attributes.filter((a) => /^on|javascript:|data:/i.test(a))).toEqual([]);

    for (const name of ['web', 'js', 'data', 'mail']) await readme.getByText(name, { exact: true }).click();
    await page.waitForTimeout(300);
    expect(await named(page, 'plugin:shell|open')).toEqual([
      { path: 'https://example.org/docs' },
      { path: 'mailto:a@example.org' },
    ]);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    expect(await page.evaluate(() => window.location.hash)).toBe('#/dashboard');
  });

  it('shows readmes past the parser limits as plain text and keeps the page answering', async () => {
    const nestedList = Array.from({ length: 1000 }, (_, i) => `${' '.repeat(i)}- item`).join('\n');
    const wide = ['a', '-', 'b'].map((c) => `|${` ${c} |`.repeat(2000)}`).join('\n');
    const hostile = [
      '>'.repeat(20000) + ' deep',
      nestedList,
      '*a_'.repeat(200000),
      wide,
      // Within the size limit, but the parser would take many seconds: the
      // worker's time limit ends it while the page goes on answering.
      '*a_'.repeat(20000),
    ];
    const page = await open({ brambleport_get_readme: hostile[0] });
    for (const [i, text] of hostile.entries()) {
      if (i > 0) {
        await page.getByText('返回', { exact: true }).click();
        await setAnswer(page, 'brambleport_get_readme', text);
      }
      await openDetail(page);
      if (i === hostile.length - 1) {
        await page.getByTestId('skill-readme-parsing').waitFor();
        expect(await page.evaluate(() => document.querySelector('[data-testid=skill-readme-parsing]') !== null)).toBe(true);
      }
      const notice = page.getByTestId('skill-readme-plain');
      await notice.waitFor({ timeout: 10_000 });
      expect(await notice.textContent()).toBe('此 SKILL.md 过长或结构过于复杂，以下按纯文本显示，可能不完整');
      const shown = await page.getByTestId('skill-readme').locator('pre').textContent();
      expect(shown).toBe(text.slice(0, 64 * 1024));
      expect(await page.getByTestId('skill-readme').locator('blockquote, li, td, em').count()).toBe(0);
    }
  });

  it('shows the facts, the fallback readme text and the missing licence', async () => {
    const page = await open({
      brambleport_get_detail: { ...DETAIL, license: null, brambleportUrl: 'javascript:alert(1)' },
      brambleport_get_readme: { reject: 'HTTP 404' },
    });
    await openDetail(page);
    await page.getByTestId('skill-readme').locator('em').waitFor();
    expect(await page.getByTestId('skill-readme').textContent()).toBe('SKILL.md 加载失败');
    const text = await page.getByTestId('skill-detail').textContent();
    expect(text).toContain('by skyward · v1.0.3');
    expect(text).toContain('2.5M');
    expect(await page.getByTestId('skill-no-license').textContent()).toBe('未声明 License');
    await page.getByTestId('skill-registry-link').click();
    await expect.poll(() => named(page, 'plugin:shell|open')).toEqual([{ path: 'https://brambleport.ai/skills/weather' }]);
    await page.getByTestId('skill-report').click();
    await expect.poll(async () => (await named(page, 'plugin:shell|open')).length).toBe(2);
    expect((await named(page, 'plugin:shell|open'))[1]).toEqual({ path: 'https://work.weixin.qq.com/kfid/kfc0000000000000000' });
  });

  it('keeps the list when the detail fails', async () => {
    const page = await open({ brambleport_get_detail: { reject: 'HTTP 500' } });
    await page.locator('[data-slug=weather]').click();
    await page.getByText('获取详情失败').waitFor();
    expect(await page.getByTestId('skill-detail').count()).toBe(0);
    expect(await page.getByTestId('skill-card').count()).toBe(2);
  });

  it('goes back to the list at its scroll position', async () => {
    const page = await open({ brambleport_search: pageOf(1, 60, null) });
    await page.locator('[data-slug=skill-1]').waitFor();
    await page.evaluate(() => (document.querySelector('[data-testid=dashboard-body]')!.scrollTop = 900));
    await page.locator('[data-slug=skill-17]').click();
    await page.getByTestId('skill-detail').waitFor();
    expect(await page.evaluate(() => document.querySelector('[data-testid=dashboard-body]')!.scrollTop)).toBe(0);
    await page.getByText('返回', { exact: true }).click();
    await expect.poll(() => page.evaluate(() => document.querySelector('[data-testid=dashboard-body]')!.scrollTop)).toBe(900);
  });
});

describe('skill install', () => {
  it('sends an undeployed user to the deploy route', async () => {
    const page = await open({ is_tidewick_deployed: false });
    await page.getByTestId('skills-not-deployed').waitFor();
    await openDetail(page);
    expect(await page.getByTestId('skill-install').textContent()).toBe('请先部署');
    expect(await page.getByTestId('skill-install').isDisabled()).toBe(true);
  });

  it('treats a deployment check that has not answered as not deployed', async () => {
    const page = await open({ is_tidewick_deployed: 'hang' });
    await openDetail(page);
    await page.getByTestId('skill-install').click();
    await page.getByText('请先完成 Tidewick 部署').waitFor();
    await expect.poll(() => page.evaluate(() => window.location.hash)).toBe('#/deploy');
  });

  it('installs only after the risk notice is accepted, then shows it installed on every open', async () => {
    const page = await open({ install_skill: 'download' });
    await openDetail(page);
    await page.getByTestId('skill-install').click();
    await page.getByTestId('skill-risk').waitFor();
    const confirm = page.getByTestId('skill-risk-confirm');
    expect(await confirm.isDisabled()).toBe(true);
    await page.getByTestId('skill-risk-accept').check();
    await confirm.click();
    await page.getByText('Skill 已通过下载安装完成，请重启 Tidewick 会话以加载').waitFor();
    expect(await named(page, 'install_skill')).toEqual([{ slug: 'weather' }]);
    await expect.poll(() => page.getByTestId('skill-install').textContent()).toBe('已安装');

    await page.getByText('返回', { exact: true }).click();
    await setAnswer(page, 'is_skill_installed', 'hang');
    await openDetail(page);
    expect(await page.getByTestId('skill-install').textContent()).toBe('已安装');
  });

  it('offers the manual command with the slug quoted when the install fails', async () => {
    const slug = "odd'slug;x";
    const page = await open({
      brambleport_search: { results: [skill(1, { slug })], nextCursor: null },
      brambleport_get_detail: { ...DETAIL, slug },
      install_skill: { reject: 'skills directory not writable' },
      // The program writes the system clipboard: WebKitGTK refuses the
      // page's own write once the click's gesture has run out.
      write_clipboard_text: null,
    });
    await page.getByTestId('skill-card').click();
    await page.getByTestId('skill-detail').waitFor();
    await page.getByTestId('skill-install').click();
    await page.getByTestId('skill-risk-accept').check();
    await page.getByTestId('skill-risk-confirm').click();
    await page.getByText('安装失败: skills directory not writable').waitFor();
    await page.getByText('安装命令已复制到剪贴板，可在终端手动执行').waitFor();
    expect(await named(page, 'write_clipboard_text')).toEqual([{ text: "tidewick skills install 'odd'\\''slug;x'" }]);
    expect(await page.getByTestId('skill-install').textContent()).toBe('安装');
  });
});
