// A skill's SKILL.md, rendered as GitHub-flavoured Markdown. Raw HTML in the
// text is never rendered, the result is cut down to GitHub's safe subset of
// elements and attributes, and links open with the system handler instead
// of inside the window.
import Markdown, { type Components } from 'react-markdown';
import rehypeSanitize from 'rehype-sanitize';
import remarkGfm from 'remark-gfm';
import { openExternal } from '../../services/window';
import { readmeLinkTarget, webAddress } from './skillLinks';
import './skillReadme.css';

const components: Components = {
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
    const source = webAddress(src);
    return source ? <img src={source} alt={alt ?? ''} className="max-w-full" /> : null;
  },
};

export default function SkillReadme({ text }: { text: string }) {
  return (
    <div className="skill-readme text-sm leading-relaxed" data-testid="skill-readme">
      <Markdown remarkPlugins={[remarkGfm]} rehypePlugins={[rehypeSanitize]} skipHtml components={components}>
        {text}
      </Markdown>
    </div>
  );
}
