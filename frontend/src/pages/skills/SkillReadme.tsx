// A skill's SKILL.md, rendered as GitHub-flavoured Markdown. The registry's
// authors write it, so it is parsed only within the limits of readmeLimits
// and in the readme worker under a time limit; past either it is shown as
// plain text with a line saying so. Raw HTML in the text is never rendered,
// the result is cut down to GitHub's safe subset of elements and attributes,
// and links open with the system handler instead of inside the window.
import type { Root } from 'hast';
import { toJsxRuntime, type Components } from 'hast-util-to-jsx-runtime';
import { Loader2 } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { Fragment, jsx, jsxs } from 'react/jsx-runtime';
import { openExternal } from '../../services/window';
import { useT } from '../../texts/i18n';
import { readmeOverLimit, plainReadme } from './readmeLimits';
import { parseReadme } from './readmeParser';
import { readmeLinkTarget, webAddress } from './skillLinks';
import './skillReadme.css';

const components: Partial<Components> = {
  a({ href, children }) {
    const target = readmeLinkTarget(href);
    return (
      <a
        href={target ?? undefined}
        className="text-sky-600 underline hover:text-sky-700"
        onClick={(e) => {
          e.preventDefault();
          if (target) openExternal(target).catch(() => {});
        }}
      >
        {children}
      </a>
    );
  },
  // Only absolute web addresses: a relative one would load from the app itself.
  img({ src, alt }) {
    const source = webAddress(typeof src === 'string' ? src : undefined);
    return source ? <img src={source} alt={alt ?? ''} className="max-w-full" /> : null;
  },
};

// undefined while the worker parses, null when it did not (in time).
function useReadmeTree(text: string, parse: boolean): Root | null | undefined {
  const [done, setDone] = useState<{ text: string; tree: Root | null } | null>(null);
  useEffect(() => {
    if (!parse) return;
    let live = true;
    parseReadme(text).then((tree) => live && setDone({ text, tree }));
    return () => {
      live = false;
    };
  }, [text, parse]);
  return done && done.text === text ? done.tree : undefined;
}

export default function SkillReadme({ text }: { text: string }) {
  const { t } = useT();
  const parse = useMemo(() => readmeOverLimit(text) === null, [text]);
  const tree = useReadmeTree(text, parse);
  const rendered = useMemo(
    () => (tree ? toJsxRuntime(tree, { Fragment, jsx, jsxs, components, ignoreInvalidStyle: true, passKeys: true }) : null),
    [tree],
  );
  if (parse && tree === undefined) {
    return (
      <div className="flex items-center gap-2 text-sm text-slate-500" data-testid="skill-readme-parsing">
        <Loader2 size={14} className="animate-spin" />
        {t('skills.loading_readme')}
      </div>
    );
  }
  if (!rendered) {
    return (
      <div className="skill-readme text-sm leading-relaxed" data-testid="skill-readme">
        <p className="text-amber-600" data-testid="skill-readme-plain">
          {t('skills.readme_plain')}
        </p>
        <pre className="whitespace-pre-wrap break-words font-mono text-xs">{plainReadme(text)}</pre>
      </div>
    );
  }
  return (
    <div className="skill-readme text-sm leading-relaxed" data-testid="skill-readme">
      {rendered}
    </div>
  );
}
