import { defineConfig } from 'vitest/config';

// View tests: the built pages in Debian's chromium, driven by playwright-core.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/views/**/*.test.ts'],
    globalSetup: ['tests/views/global-setup.ts'],
    testTimeout: 60_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    reporters: ['default'],
  },
});
