// @vitest-environment node
// Imports point one way: a module never reaches itself again through the
// modules it imports (a cycle leaves a module's exports undefined while the
// other half of the circle is first evaluated).
import madge from 'madge';
import { expect, it } from 'vitest';

it('the front end has no import cycle', async () => {
  const graph = await madge(new URL('.', import.meta.url).pathname, {
    fileExtensions: ['ts', 'tsx'],
    tsConfig: new URL('../tsconfig.json', import.meta.url).pathname,
    excludeRegExp: [/\.test\.tsx?$/],
  });
  // The graph holds the application, so an empty result is not an empty search.
  expect(Object.keys(graph.obj())).toEqual(expect.arrayContaining(['main.tsx', 'stores/appStore.ts']));
  expect(graph.circular()).toEqual([]);
}, 120_000);
