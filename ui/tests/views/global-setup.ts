// Builds the pages once before the view tests into a folder of this run, so they test the current
// sources and a build running elsewhere at the same time (into ui/dist) cannot disturb them.
// LETTRICK_UI_PREBUILT=1 serves ui/dist as it is instead.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import type { TestProject } from 'vitest/node';

declare module 'vitest' {
  export interface ProvidedContext {
    distDir: string;
  }
}

export default async function setup(project: TestProject) {
  const root = fileURLToPath(new URL('../..', import.meta.url));
  if (process.env.LETTRICK_UI_PREBUILT === '1') {
    project.provide('distDir', join(root, 'dist'));
    return;
  }
  const outDir = await mkdtemp(join(tmpdir(), 'lettrick-views-'));
  await build({ root, logLevel: 'warn', build: { outDir, emptyOutDir: true } });
  project.provide('distDir', outDir);
  return async () => {
    await rm(outDir, { recursive: true, force: true });
  };
}
