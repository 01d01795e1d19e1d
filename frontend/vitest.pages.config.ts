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
    // A page-test file shares its cores with another file and an end-to-end
    // test: what the page does at once may take seconds to show there.
    expect: { poll: { timeout: 10_000 } },
  },
});
