// The registry records the skills page reads, and the search call.
import { invoke } from '../../services/bridge';

export type SkillSort = 'downloads' | 'stars' | 'updatedAt';

export interface SkillSummary {
  slug: string;
  displayName?: string | null;
  summary?: string | null;
  version?: string | null;
  score?: number | null;
  updatedAt?: number | null;
  downloadCount?: number | null;
  author?: string | null;
}

export interface SkillDetail {
  slug: string;
  displayName?: string | null;
  summary?: string | null;
  author?: string | null;
  license?: string | null;
  downloadCount?: number | null;
  stars?: number | null;
  version?: string | null;
  brambleportUrl?: string | null;
}

export interface SearchOptions {
  sort: SkillSort;
  highlightedOnly: boolean;
  nonSuspiciousOnly: boolean;
}

export const PAGE_SIZE = 24;

export async function searchSkills(
  query: string,
  cursor: string | null,
  options: SearchOptions,
): Promise<{ results: SkillSummary[]; nextCursor: string | null }> {
  const reply = await invoke<{ results?: unknown; nextCursor?: unknown } | null>('brambleport_search', {
    query,
    limit: PAGE_SIZE,
    ...(cursor ? { cursor } : {}),
    options,
  });
  const results = Array.isArray(reply?.results)
    ? (reply.results as SkillSummary[]).filter((s) => typeof s?.slug === 'string' && s.slug !== '')
    : [];
  const next = reply?.nextCursor;
  return { results, nextCursor: typeof next === 'string' && next !== '' ? next : null };
}
