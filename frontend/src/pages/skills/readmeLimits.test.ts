import { describe, expect, it } from 'vitest';
import { plainReadme, README_MAX_CHARS, readmeOverLimit } from './readmeLimits';

const nestedList = (levels: number, indent: number) =>
  Array.from({ length: levels }, (_, i) => `${' '.repeat(i * indent)}- item ${i}`).join('\n');
const tableRow = (cells: number) => `|${' a |'.repeat(cells)}`;
const table = (cells: number) => [tableRow(cells), `|${' - |'.repeat(cells)}`, tableRow(cells)].join('\n');

const ORDINARY = `# weather

Fetches the weather.

> **Note** needs no key
> > quoted twice

- one
  - two
    - three
      1. four
         * five

| city | now | high | low | wind |
|------|-----|------|-----|------|
| a \\| b | 1 | 2 | 3 | 4 |

\`\`\`yaml
${' '.repeat(120)}deeply: indented code
\`\`\`
snake_case_names and *emphasis* and __strong__.
`;

describe('readme limits', () => {
  it.each([
    ['20,000 nested quotes', '>'.repeat(20000) + ' deep', 'depth'],
    ['quotes spaced out', '> '.repeat(40) + 'deep', 'depth'],
    ['1,000 nested list items', nestedList(1000, 2), 'size'],
    ['200 nested list items', nestedList(200, 2), 'depth'],
    ['list items on one line', '- '.repeat(1000) + 'x', 'depth'],
    ['ordered items on one line', '1. '.repeat(100) + 'x', 'depth'],
    ['quotes and lists mixed', '> - '.repeat(20) + 'x', 'depth'],
    ['*a_ 200,000 times', '*a_'.repeat(200000), 'size'],
    ['a 2,000-column table', table(2000), 'columns'],
    ['one byte past the size', 'a'.repeat(README_MAX_CHARS + 1), 'size'],
    ['33 levels', nestedList(33, 0).split('\n').map((_, i) => '>'.repeat(i + 1)).join('\n'), 'depth'],
    ['65 columns', table(65), 'columns'],
  ])('refuses %s', (_, text, limit) => {
    expect(readmeOverLimit(text)).toBe(limit);
  });

  it.each([
    ['an ordinary readme', ORDINARY],
    ['32 levels', '>'.repeat(32) + ' x'],
    ['a nested list of 16 levels', nestedList(16, 2)],
    ['64 columns', table(64)],
    ['escaped bars', `| a |${' \\|'.repeat(500)}`],
    ['the largest size', 'a'.repeat(README_MAX_CHARS)],
    ['nothing', ''],
  ])('parses %s', (_, text) => {
    expect(readmeOverLimit(text)).toBeNull();
  });

  it('shows at most the size limit as plain text', () => {
    const huge = '*a_'.repeat(200000);
    expect(plainReadme(huge)).toBe(huge.slice(0, README_MAX_CHARS));
    expect(plainReadme('short')).toBe('short');
  });
});
