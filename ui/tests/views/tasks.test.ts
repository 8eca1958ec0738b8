// The Tasks page against the fake bridge: adding, the due-date groups, editing, the calendar export
// and its failure, and the empty page.
import { describe, expect, it } from 'vitest';
import { BridgeError, openPage, waitFor, type FakeBridge, type OpenOptions } from './helpers/bridge';
import { useViewEnvironment } from './helpers/env';

const env = useViewEnvironment();
const shot = (name: string) => `test-results/${name}.png`;

const day = (offset: number) => {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};
const task = (id: string, title: string, more: Record<string, unknown> = {}) => ({ id, title, done: false, createdAt: 1_000, ...more });
const sample = [
  task('t1', 'Send the budget to finance', { due: day(-2), owner: 'Sam', meetingId: 'm1', meetingTitle: 'Weekly sync' }),
  task('t2', 'Book the room for the offsite', { due: day(0) }),
  task('t3', 'Draft the launch notes', { due: day(3), meetingTitle: 'Launch review' }),
  task('t4', 'Call Ana back', { createdAt: 2_000 }),
  task('t5', 'Read the research summary'),
  task('t6', 'Renew the domain', { done: true, due: day(-10) }),
];

const open = (o: Partial<OpenOptions> = {}) =>
  openPage(env.browser, { base: env.site.url, query: 'page=tasks', ...o, storage: { 'lettrick-onboarding-complete': 'yes', ...o.storage } });
const stored = (b: FakeBridge) => b.page.evaluate(() => JSON.parse(localStorage.getItem('lettrick-tasks') ?? '[]'));
const groups = (b: FakeBridge) =>
  b.page.locator('section.group').evaluateAll((els) =>
    els.map((s) => [s.querySelector('.group-title')!.textContent, [...s.querySelectorAll<HTMLInputElement>('.task-title')].map((i) => i.value)]),
  );

describe('tasks page', () => {
  it('groups tasks by due date, done last, and moves a task when it is marked done', async () => {
    const b = await open({ storage: { 'lettrick-tasks': JSON.stringify(sample) } });
    const { page } = b;
    try {
      await page.getByRole('heading', { name: 'Tasks', level: 1 }).waitFor();
      expect(await groups(b)).toEqual([
        ['Overdue 1', ['Send the budget to finance']],
        ['Today 1', ['Book the room for the offsite']],
        ['Coming up 1', ['Draft the launch notes']],
        ['No date 2', ['Call Ana back', 'Read the research summary']],
        ['Done 1', ['Renew the domain']],
      ]);
      expect(await page.locator('.group-title.overdue').count()).toBe(1);
      expect(await page.locator('.task-row .row-detail').allTextContents()).toEqual(['Sam, from Weekly sync', 'from Launch review']);
      await page.getByRole('checkbox', { name: 'Mark as done' }).first().click();
      await waitFor(async () => (await groups(b))[0][0] === 'Today 1', 'the overdue task to move');
      expect((await groups(b)).at(-1)).toEqual(['Done 2', ['Renew the domain', 'Send the budget to finance']]);
      await page.getByRole('button', { name: 'Clear done' }).click();
      await waitFor(async () => (await stored(b)).length === 4, 'the done tasks to go');
      expect(await page.getByRole('button', { name: 'Clear done' }).count()).toBe(0);
    } finally {
      await b.close();
    }
  });

  it('adds from the form with Enter, edits titles and dates, deletes', async () => {
    const b = await open();
    const { page } = b;
    try {
      const add = page.getByRole('button', { name: 'Add', exact: true });
      await add.waitFor();
      expect(await add.isDisabled()).toBe(true);
      expect(await page.locator('.task-add').getByLabel('Due date').getAttribute('min')).toBe(day(0));
      await page.getByLabel('New task').fill('   ');
      expect(await add.isDisabled()).toBe(true);
      await page.getByLabel('New task').fill('  Write the agenda ');
      await page.locator('.task-add').getByLabel('Due date').fill(day(1));
      await page.getByLabel('New task').press('Enter');
      await waitFor(async () => (await stored(b)).length === 1, 'the task');
      expect((await stored(b))[0]).toMatchObject({ title: 'Write the agenda', due: day(1), done: false });
      expect(await page.getByLabel('New task').inputValue()).toBe('');
      expect(await page.locator('.task-add').getByLabel('Due date').inputValue()).toBe('');

      const title = page.getByLabel('Task', { exact: true });
      await title.fill('   ');
      await title.press('Enter');
      expect(await title.inputValue()).toBe('Write the agenda');
      await title.fill(' Write the agenda for Monday ');
      await title.blur();
      await waitFor(async () => (await stored(b))[0].title === 'Write the agenda for Monday', 'the new title');

      await page.locator('.task-row').getByLabel('Due date').fill('');
      await waitFor(async () => !('due' in (await stored(b))[0]), 'the date to go');
      expect((await groups(b))[0][0]).toBe('No date 1');

      await page.getByRole('button', { name: 'Delete' }).click();
      await page.locator('.empty-note').waitFor();
      expect(await page.locator('.empty-note').textContent()).toBe('Nothing to do. Tasks from your meetings land here too. Go to Meetings');
      await page.getByRole('button', { name: 'Go to Meetings' }).click();
      await page.locator('main[data-page=meetings]').waitFor();
    } finally {
      await b.close();
    }
  });

  it('exports a task to the calendar app, and says so when it cannot', async () => {
    const b = await open({ storage: { 'lettrick-tasks': JSON.stringify([task('task-x', 'Plan Q2, budget', { due: '2027-12-31', owner: 'Sam' })]) } });
    const { page } = b;
    try {
      await page.getByRole('button', { name: 'Add to calendar' }).click();
      await waitFor(() => b.callsOf('open_ics').length === 1, 'the export');
      const [{ name, contents }] = b.callsOf('open_ics') as { name: string; contents: string }[];
      expect(name).toBe('Plan Q2, budget');
      expect(contents).toMatch(/^BEGIN:VCALENDAR\r\n[^]*\r\nDTSTART;VALUE=DATE:20271231\r\nDTEND;VALUE=DATE:20280101\r\nSUMMARY:Plan Q2\\, budget\r\nDESCRIPTION:Owner: Sam\r\n[^]*END:VCALENDAR$/);
      expect(await page.locator('.write-error').count()).toBe(0);

      // Nothing written: the Part's sentence alone.
      b.handle('open_ics', () => {
        throw new BridgeError('Not a calendar file');
      });
      await page.getByRole('button', { name: 'Add to calendar' }).click();
      const banner = page.locator('[data-notice=export]');
      await banner.waitFor();
      expect(await banner.locator('.notice-body').textContent()).toBe('The calendar app could not be opened.');

      // Written but not opened: where the file is, a way to its folder, and a way to dismiss.
      const saved = '/home/u/.local/share/com.lettrick.desktop/calendar/Plan Q2- budget.ics';
      b.handle('open_ics', () => {
        throw new BridgeError(`Could not open ${saved}: no application is set to open it\nThe file is saved at ${saved}`);
      });
      await page.getByRole('button', { name: 'Add to calendar' }).click();
      await page.getByRole('button', { name: 'Open folder' }).waitFor();
      expect(await banner.locator('.notice-body').textContent()).toBe(
        `The calendar app could not be opened. The file is saved at ${saved}.Open folder`,
      );
      await page.getByRole('button', { name: 'Open folder' }).click();
      await waitFor(() => b.callsOf('opener/reveal_item_in_dir').length === 1, 'the folder to open');
      expect(b.callsOf('opener/reveal_item_in_dir')).toEqual([{ path: saved }]);
      b.handle('opener/reveal_item_in_dir', () => {
        throw new BridgeError('No file manager');
      });
      await page.getByRole('button', { name: 'Open folder' }).click();
      await banner.getByText('No file manager').waitFor();
      await page.getByRole('button', { name: 'Dismiss' }).click();
      await waitFor(async () => (await banner.count()) === 0, 'the banner to go');

      // An unrelated action ends an earlier failure's banner.
      await page.getByRole('button', { name: 'Add to calendar' }).click();
      await banner.waitFor();
      await page.getByLabel('New task').fill('Another');
      await page.getByLabel('New task').press('Enter');
      await waitFor(async () => (await banner.count()) === 0, 'the banner to go after adding a task');
    } finally {
      await b.close();
    }
  });

  it('shows an empty due date as "No date", and the date once one is set', async () => {
    const b = await open({ storage: { 'lettrick-tasks': JSON.stringify([task('t1', 'Call Ana back'), task('t2', 'Pay rent', { due: '2030-05-01' })]) } });
    const { page } = b;
    try {
      const boxes = page.locator('.task-row .task-date-box');
      await boxes.first().waitFor();
      const look = () =>
        boxes.evaluateAll((els) =>
          els.map((el) => ({
            none: el.querySelector('.task-date-none')?.textContent ?? null,
            drawn: getComputedStyle(el.querySelector('input')!).color !== 'rgba(0, 0, 0, 0)',
          })),
        );
      // Rows sort dated first.
      expect(await look()).toEqual([
        { none: null, drawn: true },
        { none: 'No date', drawn: false },
      ]);
      expect(await page.locator('.task-add .task-date-none').textContent()).toBe('No date');
      // While being edited the field shows its own parts.
      await boxes.nth(1).locator('input').focus();
      expect((await look())[1].drawn).toBe(true);
      expect(await boxes.nth(1).locator('.task-date-none').isVisible()).toBe(false);
      await boxes.nth(1).locator('input').fill('2030-06-01');
      await waitFor(async () => (await stored(b)).find((t: { id: string }) => t.id === 't1')?.due === '2030-06-01', 'the date');
      await page.getByLabel('New task').focus();
      expect(await page.locator('.task-row .task-date-none').count()).toBe(0);
    } finally {
      await b.close();
    }
  });

  for (const theme of ['light', 'dark'] as const) {
    it(`looks right in ${theme}`, async () => {
      const b = await open({ colorScheme: theme, storage: { 'lettrick-tasks': JSON.stringify(sample) } });
      try {
        await b.page.locator('.task-row').first().waitFor();
        await b.page.getByLabel('New task').focus();
        await b.page.screenshot({ path: shot(`tasks-${theme}`) });
        await b.page.locator('.content-scroll').evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
        await b.page.screenshot({ path: shot(`tasks-${theme}-end`) });
        await b.page.evaluate(() => {
          localStorage.setItem('lettrick-tasks', '[]');
          window.dispatchEvent(new Event('lettrick-tasks-changed'));
        });
        await b.page.locator('.empty-note').waitFor();
        await b.page.screenshot({ path: shot(`tasks-empty-${theme}`) });
      } finally {
        await b.close();
      }
    });
  }
});
