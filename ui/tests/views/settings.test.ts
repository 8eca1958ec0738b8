// The writing, dictation, appearance, meeting and local AI settings pages: each control writes
// its setting, and every page looks right in both themes.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { BridgeError, openPage, waitFor, type FakeBridge, type OpenOptions } from './helpers/bridge';
import { useViewEnvironment } from './helpers/env';

const env = useViewEnvironment();

const open = (page: string, o: Partial<OpenOptions> = {}) =>
  openPage(env.browser, { base: env.site.url, serviceBase: env.ai.base, query: `page=${page}`, ...o });
const withSettings = (s: Record<string, unknown>) => ({ 'lettrick-settings': JSON.stringify(s) });
const stored = (b: FakeBridge) => b.page.evaluate(() => JSON.parse(localStorage.getItem('lettrick-settings') ?? '{}'));
const storedField = async (b: FakeBridge, field: string) => (await stored(b))[field];
const settle = (b: FakeBridge, field: string, want: unknown) =>
  waitFor(async () => JSON.stringify(await storedField(b, field)) === JSON.stringify(want), `${field} = ${JSON.stringify(want)}`);

const sw = (page: Page, name: string) => page.getByRole('switch', { name, exact: true });
const radio = (page: Page, group: string, name: string) =>
  page.getByRole('radiogroup', { name: group }).getByRole('radio', { name, exact: true });
const select = (page: Page, name: string) => page.getByRole('combobox', { name, exact: true });

const tools = (found: string[]) =>
  [
    ['claude', 'Claude Code'],
    ['codex', 'Codex CLI'],
    ['gemini', 'Gemini CLI'],
    ['opencode', 'OpenCode'],
  ].map(([id, name]) => ({
    id,
    name,
    command: id,
    path: found.includes(id) ? `/opt/tools/${id}` : null,
    version: found.includes(id) ? `${id} 1.2.3` : null,
  }));
const HINT = 'Install whisper.cpp and place a Whisper model in Lettrick’s local models folder.';
const notReady = { runtimePath: null, modelPath: null, ready: false, installHint: HINT };
const ready = { runtimePath: '/usr/bin/whisper-cli', modelPath: '/m/ggml-base.bin', ready: true, installHint: HINT };

interface Step {
  what: string;
  act: (page: Page) => Promise<unknown>;
  field: string;
  want: unknown;
}

const steps: Record<string, { heading: string; storage?: Record<string, unknown>; steps: Step[] }> = {
  writing: {
    heading: 'Writing',
    steps: [
      { what: 'first action', act: (p) => select(p, 'First action').selectOption('reply'), field: 'defaultAction', want: 'reply' },
      { what: 'tone', act: (p) => select(p, 'Tone').selectOption('Formal'), field: 'tone', want: 'Formal' },
      { what: 'translate to', act: (p) => select(p, 'Translate to').selectOption('German'), field: 'translateTo', want: 'German' },
      {
        what: 'an action off',
        act: (p) => sw(p, 'Fix grammar').click(),
        field: 'shownActions',
        want: ['improve', 'rewrite', 'shorten', 'expand', 'translate', 'summarize', 'reply'],
      },
    ],
  },
  dictation: {
    heading: 'Dictation',
    storage: { micPosition: { x: 300, y: 200 } },
    steps: [
      { what: 'mic size', act: (p) => radio(p, 'Mic size', 'Large').click(), field: 'micSize', want: 'large' },
      { what: 'reset', act: (p) => p.getByRole('button', { name: 'Reset' }).click(), field: 'micPosition', want: null },
      { what: 'shortcut', act: (p) => radio(p, 'Shortcut behaviour', 'Hold while speaking').click(), field: 'micMode', want: 'hold' },
      { what: 'when you stop', act: (p) => select(p, 'When you stop').selectOption({ label: 'Copy the text' }), field: 'afterDictation', want: 'copy' },
      { what: 'language', act: (p) => select(p, 'Language you speak').selectOption('French'), field: 'dictationLanguage', want: 'French' },
      { what: 'sounds', act: (p) => sw(p, 'Start and stop sounds').click(), field: 'micSounds', want: false },
    ],
  },
  appearance: {
    heading: 'Appearance',
    steps: [
      { what: 'theme', act: (p) => radio(p, 'Theme', 'Dark').click(), field: 'theme', want: 'dark' },
      { what: 'accent', act: (p) => radio(p, 'Accent colour', 'Teal').click(), field: 'accent', want: 'teal' },
      { what: 'text size', act: (p) => radio(p, 'Text size', 'Large').click(), field: 'textSize', want: 'large' },
    ],
  },
  'meeting-settings': {
    heading: 'Meetings',
    steps: [
      { what: 'language', act: (p) => select(p, 'Language spoken').selectOption('Spanish'), field: 'meetingLanguage', want: 'Spanish' },
      { what: 'speakers', act: (p) => sw(p, 'Tell speakers apart').click(), field: 'meetingSpeakers', want: false },
      { what: 'keep audio', act: (p) => sw(p, 'Keep the audio').click(), field: 'keepAudio', want: true },
      { what: 'summarise', act: (p) => sw(p, 'Summarise when finished').click(), field: 'autoSummary', want: false },
      { what: 'tasks', act: (p) => sw(p, 'Add action items to Tasks').click(), field: 'autoTasks', want: false },
      { what: 'length', act: (p) => radio(p, 'Summary length', 'Detailed').click(), field: 'summaryLength', want: 'detailed' },
      { what: 'summary language', act: (p) => select(p, 'Summary language').selectOption('Hindi'), field: 'summaryLanguage', want: 'Hindi' },
      {
        what: 'a section on',
        act: (p) => sw(p, 'Open questions').click(),
        field: 'summarySections',
        want: ['overview', 'key-points', 'decisions', 'action-items', 'questions'],
      },
    ],
  },
  'local-ai': {
    heading: 'Local AI',
    steps: [
      { what: 'ai mode', act: (p) => radio(p, 'AI mode', 'Local CLI').click(), field: 'aiMode', want: 'local-cli' },
      { what: 'engine', act: (p) => select(p, 'Dictation engine').selectOption('lettrick'), field: 'dictationProvider', want: 'lettrick' },
      { what: 'engine', act: (p) => select(p, 'Dictation engine').selectOption('local-whisper'), field: 'dictationProvider', want: 'local-whisper' },
    ],
  },
};

const localHandlers = { detect_local_clis: () => tools(['claude', 'gemini']), detect_local_whisper: () => notReady };

describe('each control writes its setting', () => {
  for (const [id, spec] of Object.entries(steps)) {
    it(id, async () => {
      const b = await open(id, { storage: withSettings({ theme: 'light', ...spec.storage }), handlers: localHandlers });
      try {
        await b.page.getByRole('heading', { level: 1, name: spec.heading }).waitFor();
        for (const s of spec.steps) {
          await s.act(b.page);
          await settle(b, s.field, s.want);
        }
      } finally {
        await b.close();
      }
    });
  }
});

describe('writing page', () => {
  it('keeps the shown actions in their fixed order, never empty, and offers only them as the first action', async () => {
    const b = await open('writing', { storage: withSettings({ shownActions: ['reply', 'improve'], defaultAction: 'improve' }) });
    const { page } = b;
    try {
      await sw(page, 'Shorten').click();
      await settle(b, 'shownActions', ['improve', 'shorten', 'reply']);
      const options = () => select(page, 'First action').locator('option').allTextContents();
      expect(await options()).toEqual(['Improve', 'Shorten', 'Reply']);

      await sw(page, 'Improve').click();
      await sw(page, 'Shorten').click();
      await settle(b, 'shownActions', ['reply']);
      expect(await sw(page, 'Reply').isDisabled()).toBe(true);
      expect(await sw(page, 'Reply').getAttribute('aria-checked')).toBe('true');
      // The stored first action was turned off: it stays shown, marked, and cannot be picked.
      expect(await options()).toEqual(['Reply', 'Improve (turned off)']);
      expect(await select(page, 'First action').inputValue()).toBe('improve');
      expect(await select(page, 'First action').locator('option[value="improve"]').isDisabled()).toBe(true);
    } finally {
      await b.close();
    }
  });
});

describe('dictation page', () => {
  it('hands the mic switch to the native side at once, and Reset waits for a stored position', async () => {
    const b = await open('dictation');
    const { page } = b;
    try {
      await waitFor(() => b.callsOf('set_mic_visible').length === 1, 'hand-over');
      const reset = page.getByRole('button', { name: 'Reset' });
      expect(await reset.isDisabled()).toBe(true);

      await sw(page, 'Show the mic').click();
      await settle(b, 'showMic', false);
      await waitFor(() => b.callsOf('set_mic_visible').length === 2, 'set_mic_visible');
      expect(b.callsOf('set_mic_visible').at(-1)).toEqual({ visible: false });
      await sw(page, 'Show the mic').click();
      await settle(b, 'showMic', true);
      await waitFor(() => b.callsOf('set_mic_visible').length === 3, 'set_mic_visible again');
      expect(b.callsOf('set_mic_visible').at(-1)).toEqual({ visible: true });

      // The mic window saves its position after a drag; the page follows.
      await page.evaluate(() => {
        const s = JSON.parse(localStorage.getItem('lettrick-settings') ?? '{}');
        localStorage.setItem('lettrick-settings', JSON.stringify({ ...s, micPosition: { x: 10, y: 20 } }));
        window.dispatchEvent(new Event('lettrick-settings'));
      });
      await waitFor(async () => !(await reset.isDisabled()), 'Reset enabled');
    } finally {
      await b.close();
    }
  });
});

describe('meeting settings page', () => {
  it('never lets the summary lose its last section', async () => {
    const b = await open('meeting-settings', { storage: withSettings({ summarySections: ['overview'] }) });
    const { page } = b;
    try {
      const overview = sw(page, 'Short overview');
      await overview.waitFor();
      expect(await overview.isDisabled()).toBe(true);
      await sw(page, 'Open questions').click();
      await settle(b, 'summarySections', ['overview', 'questions']);
      expect(await overview.isDisabled()).toBe(false);
      await overview.click();
      await settle(b, 'summarySections', ['questions']);
      expect(await sw(page, 'Open questions').isDisabled()).toBe(true);
    } finally {
      await b.close();
    }
  });
});

describe('appearance page', () => {
  it('changes the other windows at once, and marks the chosen accent', async () => {
    const b = await open('appearance', { storage: withSettings({ theme: 'light' }) });
    const mic = await b.context.newPage();
    try {
      await mic.goto(`${env.site.url}/index.html#mic`);
      await b.page.bringToFront();
      const micRoot = () => mic.evaluate(() => ({ ...document.documentElement.dataset }));
      await waitFor(async () => (await micRoot()).theme === 'light', 'the mic window light');

      await radio(b.page, 'Theme', 'Dark').click();
      await radio(b.page, 'Accent colour', 'Rose').click();
      await radio(b.page, 'Text size', 'Small').click();
      await waitFor(async () => {
        const r = await micRoot();
        return r.theme === 'dark' && r.accent === 'rose' && r.text === 'small';
      }, 'the mic window following');

      const rose = radio(b.page, 'Accent colour', 'Rose');
      expect(await rose.getAttribute('aria-checked')).toBe('true');
      expect(await rose.getAttribute('title')).toBe('Rose');
      expect(await rose.locator('svg').count()).toBe(1);
      expect(await radio(b.page, 'Accent colour', 'Violet').locator('svg').count()).toBe(0);
      expect(await rose.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe('rgb(224, 69, 123)');
      await b.page.getByText('Rose', { exact: true }).waitFor();

      await radio(b.page, 'Theme', 'System').click();
      await waitFor(async () => (await micRoot()).theme === undefined, 'the mic window on the system theme');
    } finally {
      await b.close();
    }
  });
});

describe('local AI page', () => {
  it('lists what the scan found, chooses a found tool in one update and tests it', async () => {
    let answer: (v: unknown) => void = () => {};
    const b = await open('local-ai', {
      handlers: {
        ...localHandlers,
        run_local_cli: () => new Promise((resolve) => (answer = resolve)),
      },
    });
    const { page } = b;
    try {
      await page.getByText('2 supported CLI(s) found').waitFor();
      const cli = select(page, 'Installed CLI');
      expect(await cli.locator('option').allTextContents()).toEqual([
        'Choose a CLI', 'Claude Code', 'Codex CLI — not found', 'Gemini CLI', 'OpenCode — not found',
      ]);
      expect(await cli.locator('option[value="codex"]').isDisabled()).toBe(true);
      const test = page.getByRole('button', { name: 'Test', exact: true });
      expect(await test.isDisabled()).toBe(true);
      await page.getByText('Choose a detected CLI below').waitFor();

      const detected = page.locator('section', { has: page.getByRole('heading', { name: 'Detected commands' }) }).locator('.row');
      expect(await detected.allTextContents()).toEqual([
        'Claude Code/opt/tools/claudeInstalled',
        'Codex CLINot foundNot found',
        'Gemini CLI/opt/tools/geminiInstalled',
        'OpenCodeNot foundNot found',
      ]);

      await page.getByText(HINT).waitFor();
      expect(await page.locator('.pill', { hasText: 'Not installed' }).count()).toBe(1);

      await cli.selectOption('gemini');
      await settle(b, 'localCliProvider', 'gemini');
      expect(await storedField(b, 'aiMode')).toBe('local-cli');
      await page.getByText('gemini 1.2.3').waitFor();
      await page.getByText('Local CLI selected').waitFor();

      // The empty entry stores nothing.
      await cli.selectOption('');
      expect(await storedField(b, 'localCliProvider')).toBe('gemini');

      await test.click();
      await page.getByText('Testing…').waitFor();
      expect(b.callsOf('run_local_cli')).toEqual([{ provider: 'gemini', prompt: 'Reply with exactly: Lettrick local connection OK' }]);
      answer('something else entirely');
      await page.getByText('Connected locally.').waitFor();
    } finally {
      await b.close();
    }
  });

  it('shows a failed test’s sentence, a ready speech runtime, and rescans on demand', async () => {
    let finishScan: () => void = () => {};
    let slow = false;
    const b = await open('local-ai', {
      storage: withSettings({ aiMode: 'local-cli', localCliProvider: 'claude' }),
      handlers: {
        detect_local_clis: async () => {
          if (slow) await new Promise<void>((r) => (finishScan = r));
          return tools(['claude']);
        },
        detect_local_whisper: () => ready,
        run_local_cli: () => {
          throw new BridgeError('The local CLI took longer than 2 minutes');
        },
      },
    });
    const { page } = b;
    try {
      await page.getByText('Ready for local transcription').waitFor();
      expect(await page.locator('.pill-ok', { hasText: 'Ready' }).count()).toBe(1);
      await page.getByText('claude 1.2.3').waitFor();
      await page.getByRole('button', { name: 'Test', exact: true }).click();
      await page.getByText('The local CLI took longer than 2 minutes').waitFor();

      slow = true;
      const scans = b.callsOf('detect_local_clis').length;
      const probes = b.callsOf('detect_local_whisper').length;
      await page.getByRole('button', { name: 'Scan again' }).click();
      const scanning = page.getByRole('button', { name: 'Scanning…' });
      await scanning.waitFor();
      expect(await scanning.isDisabled()).toBe(true);
      await page.getByText('Looking on PATH…').waitFor();
      expect(await page.getByRole('button', { name: 'Test', exact: true }).isDisabled()).toBe(true);
      finishScan();
      await page.getByText('1 supported CLI(s) found').waitFor();
      expect(b.callsOf('detect_local_clis').length).toBe(scans + 1);
      expect(b.callsOf('detect_local_whisper').length).toBe(probes + 1);
    } finally {
      await b.close();
    }
  });

  it('after a failed scan shows nothing found and keeps Test off for the stored tool', async () => {
    const b = await open('local-ai', {
      storage: withSettings({ aiMode: 'local-cli', localCliProvider: 'claude' }),
      handlers: {
        detect_local_clis: () => tools(['claude', 'codex']),
        detect_local_whisper: () => {
          throw new BridgeError('This feature is not available yet (detect_local_whisper).');
        },
      },
    });
    const { page } = b;
    try {
      await page.getByText('0 supported CLI(s) found').waitFor();
      await page.getByText('Checking local engine…').waitFor();
      const detected = page.locator('section', { has: page.getByRole('heading', { name: 'Detected commands' }) }).locator('.row');
      expect(await detected.count()).toBe(0);
      expect(await page.getByRole('button', { name: 'Test', exact: true }).isDisabled()).toBe(true);
      expect(await select(page, 'Installed CLI').locator('option[value="claude"]').textContent()).toBe('Claude Code — not found');
    } finally {
      await b.close();
    }
  });
});

describe('screenshots', () => {
  const pages = ['writing', 'dictation', 'appearance', 'meeting-settings', 'local-ai'];
  for (const scheme of ['light', 'dark'] as const) {
    it(`every page in the ${scheme} theme`, async () => {
      for (const id of pages) {
        const b = await open(id, {
          colorScheme: scheme,
          storage: withSettings({ localCliProvider: 'claude', aiMode: 'local-cli' }),
          handlers: localHandlers,
        });
        try {
          await b.page.getByRole('heading', { level: 1, name: steps[id].heading }).waitFor();
          if (id === 'local-ai') await b.page.getByText('2 supported CLI(s) found').waitFor();
          await b.page.waitForTimeout(200);
          await b.page.screenshot({ path: `test-results/settings-${id}-${scheme}.png` });
          // The whole page, taller than the window, to see every row.
          await b.page.setViewportSize({ width: 940, height: 1300 });
          await b.page.waitForTimeout(100);
          await b.page.screenshot({ path: `test-results/settings-${id}-${scheme}-all.png` });
        } finally {
          await b.close();
        }
      }
    });
  }
});
