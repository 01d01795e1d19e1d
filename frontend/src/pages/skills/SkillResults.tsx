// The search results: a grid of cards (3 columns from 900 px of page width,
// 2 from 560 px, else 1) or a list of one line per skill; in both only the
// rows near the visible part of the scroll container are drawn.
import { useVirtualizer } from '@tanstack/react-virtual';
import { Download, Puzzle } from 'lucide-react';
import { useLayoutEffect, useRef, useState } from 'react';
import type { SkillSummary } from './skillSearch';
import { formatCount, skillDescription } from './skillTexts';

export const ROW_ESTIMATE = 120;
export const LINE_ESTIMATE = 41;
export const ROW_OVERSCAN = 5;

export function columnsFor(width: number): number {
  return width >= 900 ? 3 : width >= 560 ? 2 : 1;
}

function SkillCard({ skill, onOpen }: { skill: SkillSummary; onOpen(): void }) {
  const downloads = skill.downloadCount ?? 0;
  return (
    <button
      type="button"
      onClick={onOpen}
      data-testid="skill-card"
      data-slug={skill.slug}
      className="flex h-[108px] w-full min-w-0 flex-col gap-1 rounded-xl border border-slate-200 bg-white p-3 text-left transition-colors hover:border-sky-300 dark:border-slate-700 dark:bg-slate-800 dark:hover:border-sky-700"
    >
      <span className="flex w-full min-w-0 items-center gap-2">
        <Puzzle size={16} className="shrink-0 text-sky-600" />
        <span className="truncate text-sm font-medium">{skill.displayName || skill.slug}</span>
        {skill.version && <span className="shrink-0 text-[11px] text-slate-400">v{skill.version}</span>}
      </span>
      <span className="line-clamp-2 text-xs text-slate-500 dark:text-slate-400">
        {skillDescription(skill.slug, skill.summary)}
      </span>
      <span className="mt-auto flex w-full items-center gap-2 text-[11px] text-slate-400">
        <span className="truncate">{skill.author}</span>
        {downloads > 0 && (
          <span className="ml-auto flex shrink-0 items-center gap-0.5">
            <Download size={11} />
            {formatCount(downloads)}
          </span>
        )}
      </span>
    </button>
  );
}

function SkillLine({ skill, onOpen }: { skill: SkillSummary; onOpen(): void }) {
  const downloads = skill.downloadCount ?? 0;
  return (
    <button
      type="button"
      onClick={onOpen}
      data-testid="skill-line"
      data-slug={skill.slug}
      className="flex w-full min-w-0 items-center gap-3 border-b border-slate-100 px-2 py-2.5 text-left hover:bg-slate-50 dark:border-slate-800 dark:hover:bg-slate-800"
    >
      <Puzzle size={15} className="shrink-0 text-sky-600" />
      <span className="max-w-[200px] shrink-0 truncate text-sm font-medium">{skill.displayName || skill.slug}</span>
      {skill.version && <span className="shrink-0 text-[11px] text-slate-400">v{skill.version}</span>}
      <span className="min-w-0 flex-1 truncate text-xs text-slate-500 dark:text-slate-400">
        {skillDescription(skill.slug, skill.summary)}
      </span>
      <span className="max-w-[100px] shrink-0 truncate text-[11px] text-slate-400">{skill.author}</span>
      {downloads > 0 && <span className="shrink-0 text-[11px] text-slate-400">{formatCount(downloads)}</span>}
    </button>
  );
}

export default function SkillResults({
  skills,
  view,
  columns,
  scrollElement,
  onOpen,
}: {
  skills: SkillSummary[];
  view: 'grid' | 'list';
  columns: number;
  scrollElement: HTMLElement | null;
  onOpen(skill: SkillSummary): void;
}) {
  const listRef = useRef<HTMLDivElement>(null);
  const [margin, setMargin] = useState(0);
  const perRow = view === 'grid' ? columns : 1;
  const rows = Math.ceil(skills.length / perRow);

  // Where the grid starts inside the scroll container.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || !scrollElement) return;
    const offset =
      list.getBoundingClientRect().top - scrollElement.getBoundingClientRect().top + scrollElement.scrollTop;
    if (Math.abs(offset - margin) > 1) setMargin(offset);
  });

  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scrollElement,
    estimateSize: () => (view === 'grid' ? ROW_ESTIMATE : LINE_ESTIMATE),
    // Keyed by view, so the heights measured in one view never place the other's rows.
    getItemKey: (index) => `${view}-${index}`,
    overscan: ROW_OVERSCAN,
    scrollMargin: margin,
  });

  if (view === 'list')
    return (
      <div
        ref={listRef}
        data-testid="skill-list"
        style={{ height: virtualizer.getTotalSize(), position: 'relative' }}
      >
        {virtualizer.getVirtualItems().map((row) => {
          const s = skills[row.index];
          return (
            <div
              key={row.key}
              data-index={row.index}
              ref={virtualizer.measureElement}
              className="absolute left-0 w-full"
              style={{ top: 0, transform: `translateY(${row.start - margin}px)` }}
            >
              <SkillLine skill={s} onOpen={() => onOpen(s)} />
            </div>
          );
        })}
      </div>
    );

  return (
    <div
      ref={listRef}
      data-testid="skill-grid"
      data-columns={columns}
      style={{ height: virtualizer.getTotalSize(), position: 'relative' }}
    >
      {virtualizer.getVirtualItems().map((row) => (
        <div
          key={row.key}
          data-index={row.index}
          ref={virtualizer.measureElement}
          data-testid="skill-row"
          className="absolute left-0 grid w-full gap-3 pb-3"
          style={{
            top: 0,
            transform: `translateY(${row.start - margin}px)`,
            gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
          }}
        >
          {skills.slice(row.index * columns, row.index * columns + columns).map((s) => (
            <SkillCard key={s.slug} skill={s} onOpen={() => onOpen(s)} />
          ))}
        </div>
      ))}
    </div>
  );
}
