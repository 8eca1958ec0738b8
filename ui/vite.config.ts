import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The pages are served from the program's own scheme under a policy that forbids inline
// scripts, so nothing may be inlined and the output must not depend on the build machine.
export default defineConfig({
  plugins: [react()],
  base: '/',
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    reportCompressedSize: false,
  },
});
