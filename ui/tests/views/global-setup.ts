// Builds the pages once before the view tests, so they always run against the current sources.
import { build } from 'vite';
import { fileURLToPath } from 'node:url';

export default async function setup() {
  if (process.env.LETTRICK_UI_PREBUILT === '1') return;
  const root = fileURLToPath(new URL('../..', import.meta.url));
  await build({ root, logLevel: 'warn' });
}
