import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The calendar and task tests run again under these zones, whichever way the tests are started
// (`npx vitest run <files>` included): zoned times are fixed instants, floating times and all-day
// dates follow the machine's zone.
const CALENDAR = 'src/calendar/**/*.test.{ts,tsx}';
const TASKS = 'src/tasks/**/*.test.{ts,tsx}';
const ZONES: [string, string[]][] = [
  ['America/New_York', [CALENDAR, TASKS]],
  ['Europe/Berlin', [CALENDAR, TASKS]],
  ['Asia/Kolkata', [CALENDAR]],
];

// Unit tests: logic and components in a simulated DOM.
export default defineConfig({
  plugins: [react()],
  test: {
    environment: 'happy-dom',
    restoreMocks: true,
    reporters: ['default'],
    projects: [
      { extends: true, test: { name: 'unit', include: ['src/**/*.test.{ts,tsx}'] } },
      // Each zone's tests in processes of their own: the zone is one per process.
      ...ZONES.map(([zone, include]) => ({
        extends: true as const,
        test: { name: zone, include, env: { TZ: zone }, pool: 'forks' as const },
      })),
    ],
  },
});
