// Without compositing every drawn frame repaints the window in software, so
// nothing on a screen may move every frame for as long as it is shown:
// Tailwind's endless eased animations are not used (endless motion changes in
// held steps, see styles.css; a spinner turns only while something loads).
import { describe, expect, it } from 'vitest';

const SOURCES = import.meta.glob(['../**/*.tsx', '!../**/*.test.tsx'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

describe('motion that lasts', () => {
  it('uses no endless eased Tailwind animation', () => {
    const found = Object.entries(SOURCES).flatMap(([file, text]) =>
      [...text.matchAll(/\banimate-(pulse|bounce|ping)\b/g)].map((m) => `${file}: ${m[0]}`),
    );
    expect(Object.keys(SOURCES).length).toBeGreaterThan(20);
    expect(found).toEqual([]);
  });
});
