// A skill's SKILL.md comes from the public registry, so its author decides
// what the Markdown parser has to chew on: thousands of nested quotes or
// lists, or a table thousands of columns wide, take the parser (and the page
// that draws the result) minutes and gigabytes. One linear pass over the
// text decides, before any parsing, whether it may be parsed at all; past
// these limits the readme is shown as plain text.

export const README_MAX_CHARS = 64 * 1024;
// Quotes and list items inside each other; real readmes stay under ten.
export const README_MAX_DEPTH = 32;
// Cells in one table row.
export const README_MAX_COLUMNS = 64;

export type ReadmeLimit = 'size' | 'depth' | 'columns';

// How many quotes and list items open at the start of a line, counting
// every two columns of indentation before or between them as one more level
// (a nested list repeats only the innermost marker, the rest is indentation).
// Indentation alone (code, a continued paragraph) opens nothing.
function lineDepth(text: string, start: number, end: number): number {
  let depth = 0;
  let indent = 0;
  let i = start;
  while (i < end) {
    const c = text.charCodeAt(i);
    if (c === 0x20) {
      indent += 1;
      i += 1;
    } else if (c === 0x09) {
      indent += 4 - (indent % 4);
      i += 1;
    } else if (c === 0x3e /* > */) {
      depth += 1;
      i += 1;
    } else if (c === 0x2d || c === 0x2a || c === 0x2b /* - * + */) {
      const next = i + 1 < end ? text.charCodeAt(i + 1) : 0x20;
      if (next !== 0x20 && next !== 0x09) break;
      depth += 1;
      i += 1;
    } else if (c >= 0x30 && c <= 0x39) {
      let j = i;
      while (j < end && j - i < 9 && text.charCodeAt(j) >= 0x30 && text.charCodeAt(j) <= 0x39) j += 1;
      const mark = j < end ? text.charCodeAt(j) : 0;
      const after = j + 1 < end ? text.charCodeAt(j + 1) : 0x20;
      if ((mark !== 0x2e && mark !== 0x29) || (after !== 0x20 && after !== 0x09)) break;
      depth += 1;
      i = j + 1;
    } else {
      break;
    }
    if (depth > 0 && depth + Math.floor(indent / 2) > README_MAX_DEPTH) break;
  }
  return depth === 0 ? 0 : depth + Math.floor(indent / 2);
}

function lineColumns(text: string, start: number, end: number): number {
  let bars = 0;
  for (let i = start; i < end; i += 1) {
    const c = text.charCodeAt(i);
    if (c === 0x5c /* \ */) i += 1;
    else if (c === 0x7c /* | */) bars += 1;
  }
  return bars;
}

// The first limit the text passes, or null when it may be parsed.
export function readmeOverLimit(text: string): ReadmeLimit | null {
  if (text.length > README_MAX_CHARS) return 'size';
  let start = 0;
  while (start <= text.length) {
    let end = text.indexOf('\n', start);
    if (end < 0) end = text.length;
    if (lineDepth(text, start, end) > README_MAX_DEPTH) return 'depth';
    // n bars hold at most n + 1 cells.
    if (lineColumns(text, start, end) > README_MAX_COLUMNS + 1) return 'columns';
    start = end + 1;
  }
  return null;
}

// What is shown instead of a readme that may not be parsed: its text, cut
// to the size limit.
export function plainReadme(text: string): string {
  return text.length > README_MAX_CHARS ? text.slice(0, README_MAX_CHARS) : text;
}
