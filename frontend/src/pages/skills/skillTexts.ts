// Chinese one-line descriptions of registry skills, keyed by slug; a skill
// the table does not know is shown in the registry's own words.
import table from './skillTexts.json';

interface SkillText {
  zh?: string;
  ver?: string;
}

const texts = table as Record<string, SkillText>;

function known(slug: string): string {
  const text = Object.prototype.hasOwnProperty.call(texts, slug) ? texts[slug]?.zh : undefined;
  return typeof text === 'string' ? text : '';
}

export function skillDescription(slug: string, fallback?: string | null): string {
  return known(slug) || (fallback ?? '');
}

export function descriptionLanguage(slug: string): 'zh' | 'en' {
  return known(slug) ? 'zh' : 'en';
}

// 1234 -> "1.2K", 2500000 -> "2.5M".
export function formatCount(n: number | null | undefined): string {
  if (!n || !Number.isFinite(n) || n <= 0) return '0';
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 1_000) return `${(n / 1_000).toFixed(1)}K`;
  return String(n);
}
