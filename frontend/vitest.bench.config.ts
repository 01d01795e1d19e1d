import { defineConfig } from 'vitest/config';

// The page benchmarks (bench/run.sh): the built application in Debian's
// Chromium against the fake bridge, printing figures against a reference.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['page-tests/bench/**/*.bench.ts'],
    testTimeout: 600_000,
    hookTimeout: 180_000,
    fileParallelism: false,
  },
});
