import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// Unit tests: logic and components in a simulated DOM.
export default defineConfig({
  plugins: [react()],
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
    reporters: ['default'],
  },
});
