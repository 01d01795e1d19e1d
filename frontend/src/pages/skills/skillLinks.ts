// The addresses the skills page hands to the system or the clipboard. A
// skill's page and the readme's links come from the registry, so only web
// (and, in the readme, mail) addresses are opened; the manual install
// command quotes the slug so that the shell takes it as one word.
import { buildConfig } from '../../config/buildConfig';

const REGISTRY_SITE = new URL(buildConfig.api.brambleportApiBase).origin;

function parsed(url: unknown): URL | null {
  if (typeof url !== 'string') return null;
  try {
    return new URL(url);
  } catch {
    return null;
  }
}

export function webAddress(url: unknown): string | null {
  const u = parsed(url);
  return u && (u.protocol === 'http:' || u.protocol === 'https:') ? u.href : null;
}

// The registry's page of the skill, else the registry site's page of the slug.
export function skillPage(slug: string, registryUrl?: string | null): string {
  return webAddress(registryUrl) ?? `${REGISTRY_SITE}/skills/${encodeURIComponent(slug)}`;
}

// Links of a readme the shell may open: web and mail addresses.
export function readmeLinkTarget(url: unknown): string | null {
  const u = parsed(url);
  if (!u) return null;
  return ['http:', 'https:', 'mailto:'].includes(u.protocol) ? u.href : null;
}

// POSIX shell single quotes: nothing inside is special but the quote itself.
export function shellQuote(word: string): string {
  return /^[A-Za-z0-9._@\/-]+$/.test(word) ? word : `'${word.replace(/'/g, `'\\''`)}'`;
}

export function manualInstallCommand(slug: string): string {
  return `tidewick skills install ${shellQuote(slug)}`;
}

// The report contact: the support mail address, else the chat link.
export function reportTarget(slug: string, email?: string, chatLink?: string): string | null {
  const contact = email || chatLink || '';
  if (!contact) return null;
  if (contact.startsWith('http')) return webAddress(contact);
  return `mailto:${contact}?subject=${encodeURIComponent(`举报 Skill: ${slug}`)}`;
}
