// A readme's Markdown (GitHub-flavoured) to a sanitised HTML syntax tree:
// raw HTML is dropped, and what remains is cut down to GitHub's safe subset
// of elements, attributes and link protocols. Runs in the readme worker.
import type { Root } from 'hast';
import rehypeSanitize from 'rehype-sanitize';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified } from 'unified';

const pipeline = unified().use(remarkParse).use(remarkGfm).use(remarkRehype).use(rehypeSanitize);

export function readmeTree(text: string): Root {
  return pipeline.runSync(pipeline.parse(text)) as Root;
}
