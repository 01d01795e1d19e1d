// `npm run build:pages -- <folder>`: one build, with the mount page, that
// every page-test file of a run serves (TW_PAGES_BUILD=<folder>).
import { resolve } from 'node:path';
import { buildPages } from './build';

const outDir = process.argv[2];
if (!outDir) {
  console.error('usage: build-once.ts <folder>');
  process.exit(2);
}
await buildPages(resolve(outDir), { mounts: true });
