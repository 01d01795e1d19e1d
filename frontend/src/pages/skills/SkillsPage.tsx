// The skills page: browse and search the public skill registry, read a
// skill's details and readme, and install it after the risk notice.
import { ChevronDown, LayoutGrid, List, Loader2, Search } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { toast } from 'sonner';
import { buildConfig } from '../../config/buildConfig';
import { analytics } from '../../services/analytics';
import { errorText, invoke } from '../../services/bridge';
import { writeClipboard } from '../../services/clipboard';
import { eventReporter } from '../../services/eventReporter';
import { openExternal } from '../../services/window';
import { useT } from '../../texts/i18n';
import RiskDialog from './RiskDialog';
import SkillDetailView from './SkillDetailView';
import { manualInstallCommand, reportTarget } from './skillLinks';
import SkillResults, { columnsFor } from './SkillResults';
import { searchSkills, type SearchOptions, type SkillDetail, type SkillSort, type SkillSummary } from './skillSearch';
import { descriptionLanguage } from './skillTexts';

export const SEARCH_DELAY_MS = 400;
const SORTS: { sort: SkillSort; key: string }[] = [
  { sort: 'downloads', key: 'skills.sort_downloads' },
  { sort: 'stars', key: 'skills.sort_stars' },
  { sort: 'updatedAt', key: 'skills.sort_updated' },
];

function scrollParent(el: HTMLElement | null): HTMLElement | null {
  for (let p = el?.parentElement; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return p;
  }
  return document.scrollingElement as HTMLElement | null;
}

const chipClass = (on: boolean) =>
  `h-8 rounded-full border px-3 text-xs transition-colors ${
    on
      ? 'border-sky-500 bg-sky-50 text-sky-700 dark:bg-sky-900/40 dark:text-sky-300'
      : 'border-slate-200 hover:bg-slate-50 dark:border-slate-600 dark:hover:bg-slate-700'
  }`;

export default function SkillsPage() {
  const { t } = useT();
  const navigate = useNavigate();
  const rootRef = useRef<HTMLDivElement>(null);
  const markerRef = useRef<HTMLDivElement>(null);
  const sortRef = useRef<HTMLDivElement>(null);
  const [scrollEl, setScrollEl] = useState<HTMLElement | null>(null);
  const [width, setWidth] = useState(0);

  const [results, setResults] = useState<SkillSummary[]>([]);
  const [query, setQuery] = useState('');
  const [loading, setLoading] = useState(false);
  const [loadingMore, setLoadingMore] = useState(false);
  const [nextCursor, setNextCursor] = useState<string | null>(null);
  const [initialised, setInitialised] = useState(false);
  const [options, setOptions] = useState<SearchOptions>({
    sort: 'downloads',
    highlightedOnly: false,
    nonSuspiciousOnly: false,
  });
  const [view, setView] = useState<'grid' | 'list'>('grid');
  const [sortOpen, setSortOpen] = useState(false);
  const [deployed, setDeployed] = useState<boolean | null>(null);
  const [detail, setDetail] = useState<SkillDetail | null>(null);
  const [readme, setReadme] = useState('');
  const [readmeLoading, setReadmeLoading] = useState(false);
  const [risk, setRisk] = useState<{ slug: string; accepted: boolean } | null>(null);
  const [installing, setInstalling] = useState<string | null>(null);
  const [installed, setInstalled] = useState<Set<string>>(() => new Set());

  // What the callbacks below read at the time they run.
  const live = useRef({ query, options, nextCursor, detail, mounted: true, moreRunning: false, savedScroll: 0, openSlug: '' });
  live.current.query = query;
  live.current.options = options;
  live.current.nextCursor = nextCursor;
  live.current.detail = detail;
  // The translation function changes with every render; the search keeps one identity.
  const tNow = useRef(t);
  tNow.current = t;

  const search = useCallback(
    async (q: string, cursor: string | null) => {
      const more = cursor !== null;
      if (more) setLoadingMore(true);
      else setLoading(true);
      try {
        const page = await searchSkills(q, cursor, live.current.options);
        if (!live.current.mounted) return;
        setResults((list) => (more ? [...list, ...page.results] : page.results));
        setNextCursor(page.nextCursor);
        if (!more && q.trim()) {
          const found = page.results.length > 0;
          eventReporter.report(found ? 'SKILL_SEARCH' : 'SKILL_SEARCH_NO_RESULT');
          analytics.track('skill_market', {
            action: found ? 'search' : 'search_no_result',
            query: q,
            result_count: page.results.length,
          });
        }
      } catch {
        if (live.current.mounted) toast.error(tNow.current('skills.search_error'));
      } finally {
        if (more) live.current.moreRunning = false;
        if (live.current.mounted) {
          setLoading(false);
          setLoadingMore(false);
        }
      }
    },
    [],
  );

  // Entry: the deployment check and the first page of the browse order.
  useEffect(() => {
    live.current.mounted = true;
    setScrollEl(scrollParent(rootRef.current));
    invoke<boolean>('is_tidewick_deployed').then(
      (d) => live.current.mounted && setDeployed(d === true),
      () => live.current.mounted && setDeployed(false),
    );
    void search('', null);
    setInitialised(true);
    return () => {
      live.current.mounted = false;
    };
  }, [search]);

  // A new sort or filter searches again once the page is set up.
  const firstOptions = useRef(true);
  useEffect(() => {
    if (firstOptions.current) {
      firstOptions.current = false;
      return;
    }
    void search(live.current.query, null);
  }, [options, search]);

  // Typing searches 400 ms after the last keystroke.
  const typingTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(typingTimer.current), []);
  const onType = (value: string) => {
    setQuery(value);
    clearTimeout(typingTimer.current);
    typingTimer.current = setTimeout(() => void search(value, null), SEARCH_DELAY_MS);
  };

  useEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    const observer = new ResizeObserver(() => setWidth(root.offsetWidth));
    observer.observe(root);
    setWidth(root.offsetWidth);
    return () => observer.disconnect();
  }, []);

  // Further pages when the end marker comes within 200 px of the visible part.
  useEffect(() => {
    const marker = markerRef.current;
    if (!marker || !scrollEl) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (!entries.some((e) => e.isIntersecting)) return;
        const now = live.current;
        if (now.detail || now.moreRunning || !now.nextCursor) return;
        now.moreRunning = true;
        void search(now.query, now.nextCursor);
      },
      { root: scrollEl === document.scrollingElement ? null : scrollEl, rootMargin: '200px' },
    );
    observer.observe(marker);
    return () => observer.disconnect();
  }, [scrollEl, search, detail, results]);

  // A press outside the sort menu closes it.
  useEffect(() => {
    if (!sortOpen) return;
    const close = (e: MouseEvent) => {
      if (!sortRef.current?.contains(e.target as Node)) setSortOpen(false);
    };
    document.addEventListener('mousedown', close);
    return () => document.removeEventListener('mousedown', close);
  }, [sortOpen]);

  const openSkill = async (skill: SkillSummary) => {
    const slug = skill.slug;
    live.current.savedScroll = scrollEl?.scrollTop ?? 0;
    live.current.openSlug = slug;
    setReadme('');
    eventReporter.report('SKILL_DETAIL_VIEW');
    analytics.track('skill_market', { action: 'detail_view', slug, descLang: descriptionLanguage(slug) });
    let found: SkillDetail;
    try {
      found = await invoke<SkillDetail>('brambleport_get_detail', { slug });
      if (!found || typeof found !== 'object') throw new Error('empty detail');
    } catch {
      if (live.current.mounted) toast.error(t('skills.detail_error'));
      return;
    }
    if (!live.current.mounted || live.current.openSlug !== slug) return;
    setDetail({ ...found, slug });
    scrollEl?.scrollTo({ top: 0 });
    invoke<boolean>('is_skill_installed', { slug }).then(
      (yes) => yes === true && setInstalled((s) => new Set(s).add(slug)),
      () => {},
    );
    setReadmeLoading(true);
    // A readme that answers after another skill was opened is dropped.
    const current = () => live.current.mounted && live.current.openSlug === slug;
    invoke<unknown>('brambleport_get_readme', { slug })
      .then(
        (text) => current() && setReadme(typeof text === 'string' ? text : ''),
        () => current() && setReadme('*SKILL.md 加载失败*'),
      )
      .finally(() => current() && setReadmeLoading(false));
  };

  const closeDetail = () => {
    live.current.openSlug = '';
    setDetail(null);
    setReadme('');
    setReadmeLoading(false);
    requestAnimationFrame(() => scrollEl?.scrollTo({ top: live.current.savedScroll }));
  };

  const askInstall = (slug: string) => {
    if (deployed !== true) {
      toast.error(t('skills.deploy_first'));
      navigate('/deploy');
      return;
    }
    setRisk({ slug, accepted: false });
  };

  const install = async (slug: string) => {
    setRisk(null);
    setInstalling(slug);
    const descLang = descriptionLanguage(slug);
    eventReporter.report('SKILL_INSTALL_START');
    analytics.track('skill_market', { action: 'install_start', slug, descLang });
    toast(t('skills.installing'));
    try {
      const how = await invoke<string>('install_skill', { slug });
      setInstalled((s) => new Set(s).add(slug));
      eventReporter.report('SKILL_INSTALL_SUCCESS');
      analytics.track('skill_market', { action: 'install_success', slug, descLang });
      toast.success(t(how === 'download' ? 'skills.install_download_ok' : 'skills.install_cli_ok'));
    } catch (e) {
      toast.error(`${t('skills.install_error')}: ${errorText(e)}`);
      if (await writeClipboard(manualInstallCommand(slug))) toast(t('skills.install_cmd_copied'), { duration: 5000 });
    } finally {
      setInstalling(null);
    }
  };

  const report = (slug: string) => {
    const cs = buildConfig.customerService;
    const target = reportTarget(slug, cs.email, cs.wechatLink);
    if (target) openExternal(target).catch(() => {});
  };

  const currentSort = SORTS.find((s) => s.sort === options.sort) ?? SORTS[0];
  const setOption = (change: Partial<SearchOptions>) => setOptions((o) => ({ ...o, ...change }));

  return (
    <div ref={rootRef} data-testid="skills-page">
      {detail ? (
        <SkillDetailView
          detail={detail}
          readme={readme}
          readmeLoading={readmeLoading}
          install={{
            deployed,
            installing: installing === detail.slug,
            installed: installed.has(detail.slug),
          }}
          onBack={closeDetail}
          onInstall={() => askInstall(detail.slug)}
          onReport={() => report(detail.slug)}
        />
      ) : (
        <>
          <h2 className="text-lg font-semibold">{t('skills.title')}</h2>
          <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">{t('skills.desc')}</p>

          {deployed === false && (
            <div
              className="mt-4 flex items-center gap-3 rounded-xl border border-amber-200 bg-amber-50 p-4 dark:border-amber-800 dark:bg-amber-900/30"
              data-testid="skills-not-deployed"
            >
              <div className="min-w-0 flex-1">
                <div className="text-sm font-medium">{t('skills.not_deployed_title')}</div>
                <div className="text-xs text-slate-600 dark:text-slate-300">{t('skills.not_deployed_desc')}</div>
              </div>
              <button
                type="button"
                onClick={() => navigate('/deploy')}
                className="rounded-md bg-sky-600 px-3 py-1.5 text-sm text-white hover:bg-sky-700"
              >
                {t('skills.go_deploy')}
              </button>
            </div>
          )}

          <label className="relative mt-4 block">
            <Search size={16} className="absolute top-1/2 left-3 -translate-y-1/2 text-slate-400" />
            <input
              value={query}
              onChange={(e) => onType(e.target.value)}
              placeholder={t('skills.search_placeholder')}
              data-testid="skills-search"
              className="h-10 w-full rounded-lg border border-slate-300 bg-white pr-3 pl-9 text-sm outline-none focus:border-sky-500 dark:border-slate-600 dark:bg-slate-900"
            />
          </label>

          <div className="mt-3 flex items-center gap-2">
            <button
              type="button"
              aria-pressed={options.highlightedOnly}
              data-testid="skills-staff-picks"
              onClick={() => setOption({ highlightedOnly: !options.highlightedOnly })}
              className={chipClass(options.highlightedOnly)}
            >
              {t('skills.staff_picks')}
            </button>
            <button
              type="button"
              aria-pressed={options.nonSuspiciousOnly}
              data-testid="skills-clean-only"
              onClick={() => setOption({ nonSuspiciousOnly: !options.nonSuspiciousOnly })}
              className={chipClass(options.nonSuspiciousOnly)}
            >
              {t('skills.clean_only')}
            </button>
            <span className="flex-1" />
            <div ref={sortRef} className="relative">
              <button
                type="button"
                data-testid="skills-sort"
                onClick={() => setSortOpen((o) => !o)}
                className="flex h-8 items-center gap-1 rounded-md border border-slate-200 px-3 text-xs hover:bg-slate-50 dark:border-slate-600 dark:hover:bg-slate-700"
              >
                {t(currentSort.key)}
                <ChevronDown size={13} />
              </button>
              {sortOpen && (
                <div
                  className="absolute right-0 z-20 mt-1 w-32 rounded-lg border border-slate-200 bg-white p-1 shadow-lg dark:border-slate-700 dark:bg-slate-800"
                  data-testid="skills-sort-menu"
                >
                  {SORTS.map((s) => (
                    <button
                      key={s.sort}
                      type="button"
                      data-sort={s.sort}
                      onClick={() => {
                        setSortOpen(false);
                        if (s.sort !== options.sort) setOption({ sort: s.sort });
                      }}
                      className={`block w-full rounded-md px-3 py-1.5 text-left text-xs hover:bg-slate-100 dark:hover:bg-slate-700 ${
                        s.sort === options.sort ? 'text-sky-600' : ''
                      }`}
                    >
                      {t(s.key)}
                    </button>
                  ))}
                </div>
              )}
            </div>
            <div className="flex overflow-hidden rounded-md border border-slate-200 dark:border-slate-600">
              {(['grid', 'list'] as const).map((v) => (
                <button
                  key={v}
                  type="button"
                  title={t(v === 'grid' ? 'skills.view_grid' : 'skills.view_list')}
                  aria-label={`view-${v}`}
                  aria-pressed={view === v}
                  onClick={() => setView(v)}
                  className={`flex h-8 w-8 items-center justify-center ${
                    view === v ? 'bg-slate-100 text-sky-600 dark:bg-slate-700' : 'hover:bg-slate-50 dark:hover:bg-slate-700'
                  }`}
                >
                  {v === 'grid' ? <LayoutGrid size={14} /> : <List size={14} />}
                </button>
              ))}
            </div>
          </div>

          <div className="mt-4">
            {loading && (
              <div className="flex justify-center py-10" data-testid="skills-loading">
                <Loader2 size={24} className="animate-spin text-sky-600" />
              </div>
            )}
            {!loading && (
              <SkillResults
                skills={results}
                view={view}
                columns={view === 'grid' ? columnsFor(width) : 1}
                scrollElement={scrollEl}
                onOpen={(s) => void openSkill(s)}
              />
            )}
            {loadingMore && (
              <div className="flex justify-center py-4" data-testid="skills-loading-more">
                <Loader2 size={20} className="animate-spin text-sky-600" />
              </div>
            )}
            {!loading && !loadingMore && results.length === 0 && initialised && (
              <p className="py-10 text-center text-sm text-slate-500" data-testid="skills-empty">
                {t(query.trim() ? 'skills.no_results' : 'skills.empty')}
              </p>
            )}
            <div ref={markerRef} data-testid="skills-end" className="h-px" />
          </div>
        </>
      )}
      <RiskDialog
        open={risk !== null}
        accepted={risk?.accepted ?? false}
        onAccept={(on) => setRisk((r) => (r ? { ...r, accepted: on } : r))}
        onCancel={() => setRisk(null)}
        onConfirm={() => risk && void install(risk.slug)}
      />
    </div>
  );
}
