// The feature tours in Chromium against a fake bridge and a fake clock:
// their triggers, how each ending is stored and reported, and that each is
// shown once per PC and one of them per run of the page.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { commandNames, outputFile, pageSuite, seedStorage, type Answers } from './harness';

const suite = pageSuite({ mounts: true });

type Win = {
  __tour: (patch: Record<string, boolean>) => void;
  __stores: Record<string, { setState: (s: Record<string, unknown>) => void }>;
  __host: unknown[][];
};

async function open(answers: Answers = {}, tourState?: string) {
  const page = await suite.openPart(
    'tours',
    { get_configured_model: { providerKey: 'openai', baseUrl: 'https://api.example.invalid', modelId: 'm', hasAuth: true }, ...answers },
    { fakeClock: true, prepare: seedStorage(tourState === undefined ? {} : { ai_feature_tour_state: tourState }) },
  );
  await page.waitForFunction(() => !!(window as unknown as Win).__tour);
  return page;
}

const conditions = (page: Page, patch: Record<string, boolean>) =>
  page.evaluate((p) => (window as unknown as Win).__tour(p), patch);
const setStore = (page: Page, store: string, state: Record<string, unknown>) =>
  page.evaluate(([n, s]) => (window as unknown as Win).__stores[n as string].setState(s as Record<string, unknown>), [store, state] as const);
const stored = (page: Page) => page.evaluate(() => localStorage.getItem('ai_feature_tour_state'));
const popover = (page: Page) => page.locator('.driver-popover.ai-tour-popover');


describe('deploy tour', () => {
  it('points at the provider field 600 ms after the step runs, and any ending is stored for good', async () => {
    const page = await open();
    await conditions(page, { stepRunning: true });
    await page.clock.runFor(599);
    expect(await popover(page).count()).toBe(0);
    await page.clock.runFor(1);
    await popover(page).waitFor();
    expect(await popover(page).locator('.driver-popover-title').innerText()).toBe('推荐：内置 AI 平台');
    expect(await popover(page).locator('.driver-popover-next-btn').innerText()).toBe('知道了');
    expect(await popover(page).locator('.driver-popover-prev-btn').isVisible()).toBe(false);
    const field = await page.locator('[data-tour=platform-provider]').boundingBox();
    const box = await popover(page).boundingBox();
    expect(box!.y).toBeGreaterThan(field!.y + field!.height);
    await page.screenshot({ path: outputFile('tour-deploy.png') });
    await page.keyboard.press('Escape');
    await expect.poll(() => popover(page).count()).toBe(0);
    expect(JSON.parse((await stored(page))!)).toEqual({ deployTourShown: true });

    // Once per PC: after a reload the step runs without a tour.
    await page.reload();
    await page.waitForFunction(() => !!(window as unknown as Win).__tour);
    await conditions(page, { stepRunning: true });
    await page.clock.runFor(2000);
    expect(await popover(page).count()).toBe(0);
  });

  it('stays away when a provider is chosen within the 600 ms, and stores nothing', async () => {
    const page = await open();
    await conditions(page, { stepRunning: true });
    await page.clock.runFor(300);
    await conditions(page, { providerSelected: true });
    await page.clock.runFor(2000);
    expect(await popover(page).count()).toBe(0);
    expect(await stored(page)).toBeNull();
  });
});

describe('dashboard tour', () => {
  async function armDashboard(page: Page) {
    await conditions(page, { homeShown: true, loggedIn: true });
    await page.clock.runFor(1000);
  }

  async function balanceLoads(page: Page, balance: number) {
    await setStore(page, 'token', { isLoading: true });
    await page.clock.runFor(500);
    await setStore(page, 'token', { isLoading: false, balance });
    await page.clock.runFor(500);
  }

  it('announces the built-in platform once the balance has loaded and opens the model section', async () => {
    const page = await open();
    await armDashboard(page);
    await expect.poll(() => commandNames(page)).toContain('get_configured_model');
    await balanceLoads(page, 25);
    await popover(page).waitFor();
    expect(await popover(page).locator('.driver-popover-title').innerText()).toBe('新功能上线：内置 AI 对话');
    expect(await popover(page).locator('.driver-popover-next-btn').innerText()).toBe('去配置');
    await page.screenshot({ path: outputFile('tour-dashboard.png') });
    await popover(page).locator('.driver-popover-next-btn').click();
    await expect.poll(() => page.evaluate(() => (window as unknown as Win).__host)).toEqual([['openModelSection']]);
    expect(JSON.parse((await stored(page))!)).toEqual({ dashboardTourShown: true });
  });

  it('offers a look at the platform with no quota after twelve looks, the button still opening the model section', async () => {
    const page = await open({}, 'not json');
    await armDashboard(page);
    await page.clock.runFor(5000);
    expect(await popover(page).count()).toBe(0);
    await page.clock.runFor(500);
    await popover(page).waitFor();
    expect(await popover(page).locator('.driver-popover-next-btn').innerText()).toBe('去看看');
    await popover(page).locator('.driver-popover-close-btn').click();
    await expect.poll(() => popover(page).count()).toBe(0);
    // The unreadable value counted as no tour shown and is replaced whole.
    expect(JSON.parse((await stored(page))!)).toEqual({ dashboardTourShown: true });
    expect(await page.evaluate(() => (window as unknown as Win).__host)).toEqual([]);
  });

  it.each([
    ['the built-in platform is configured', { get_configured_model: { providerKey: 'builtin-platform', hasAuth: true } }, undefined],
    ['it was shown before', {}, '{"dashboardTourShown":true}'],
    ['reading the model fails', { get_configured_model: { reject: 'no config' } }, undefined],
  ])('does not start when %s', async (_name, answers, state) => {
    const page = await open(answers as Answers, state);
    await armDashboard(page);
    await balanceLoads(page, 25);
    await page.clock.runFor(6000);
    expect(await popover(page).count()).toBe(0);
  });

  it('is dropped for the visit when the home section is left within the second', async () => {
    const page = await open();
    await conditions(page, { homeShown: true, loggedIn: true });
    await page.clock.runFor(500);
    await conditions(page, { homeShown: false });
    await page.clock.runFor(1000);
    await conditions(page, { homeShown: true });
    await page.clock.runFor(8000);
    expect(await popover(page).count()).toBe(0);
    expect(await commandNames(page)).not.toContain('get_configured_model');
  });

  it('waits while an update offer is open, and tries again when the section changes', async () => {
    const page = await open();
    await setStore(page, 'selfUpdate', { hasUpdate: true, upgradePhase: 'prompt' });
    await armDashboard(page);
    await page.clock.runFor(8000);
    expect(await popover(page).count()).toBe(0);
    await setStore(page, 'selfUpdate', { upgradePhase: 'skipped' });
    await conditions(page, { homeShown: false });
    await conditions(page, { homeShown: true });
    await page.clock.runFor(1000);
    await balanceLoads(page, 5);
    await popover(page).waitFor();
  });

  it('does not start in the same run after the deploy tour', async () => {
    const page = await open();
    await conditions(page, { stepRunning: true });
    await page.clock.runFor(600);
    await popover(page).waitFor();
    await popover(page).locator('.driver-popover-next-btn').click();
    await expect.poll(() => popover(page).count()).toBe(0);
    await armDashboard(page);
    await balanceLoads(page, 5);
    await page.clock.runFor(6000);
    expect(await popover(page).count()).toBe(0);
    expect(JSON.parse((await stored(page))!)).toEqual({ deployTourShown: true });
  });
});
