import { defineConfig } from 'vitest/config';

// The page tests: the built application in Debian's Chromium against a fake
// program bridge.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['page-tests/**/*.test.ts'],
    testTimeout: 60_000,
    hookTimeout: 180_000,
    fileParallelism: false,
  },
});
