import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

// View tests: the built pages in Debian's chromium, driven by playwright-core.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/views/**/*.test.ts'],
    globalSetup: ['tests/views/global-setup.ts'],
    testTimeout: 60_000,
    hookTimeout: 120_000,
    // Each file has its own browser and stand-ins on free ports; a few files at once.
    maxWorkers: Math.max(1, Math.min(3, Math.floor(availableParallelism() / 4))),
    reporters: ['default'],
  },
});
