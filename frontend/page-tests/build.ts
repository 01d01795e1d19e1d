// The application as the program builds it, for the page tests; optionally
// with the page that shows one part of a screen on its own (mount/).
import { join, resolve } from 'node:path';
import { build } from 'vite';

export const PAGE = 'index.html';
export const MOUNT_PAGE = 'page-tests/mount/index.html';

export async function buildPages(outDir: string, options: { mounts?: boolean } = {}): Promise<void> {
  const root = resolve(__dirname, '..');
  const input = options.mounts ? { main: join(root, PAGE), mount: join(root, MOUNT_PAGE) } : undefined;
  // Built as the program's own build: the test runner's NODE_ENV would give
  // React's development build, which runs every effect twice.
  const runnerEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = 'production';
  try {
    await build({
      root,
      logLevel: 'error',
      build: { outDir, emptyOutDir: true, rollupOptions: { input } },
    });
  } finally {
    process.env.NODE_ENV = runnerEnv;
  }
}
