// The popover page in a real browser engine, as the program serves it.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { MIN, T0, runningTicket, snapshotOf, ticking, viewOf } from '../test/fixtures.js';
import { openPage, servedBrowser } from './harness.mjs';

const served = servedBrowser();
const opened = [];

async function open(snapshot, options = {}) {
  const session = await openPage(served.browser, served.server, snapshot, { time: T0, ...options });
  opened.push(session);
  return session;
}

const commands = async (session, name) => (await session.calls()).filter(([command]) => command === name);
const running = () => snapshotOf(viewOf({ running: runningTicket }));

describe('screens', () => {
  const cases = [
    ['the sign-in gate', snapshotOf(null, { phase: 'signedOut' }), 'Sign in with Morva'],
    ['the signing-in gate', snapshotOf(null, { phase: 'signingIn' }), 'Finish signing in'],
    ['the loading gate', snapshotOf(null), 'Reading your timer…'],
    ['the timer window', running(), 'Earlier this week'],
    ['the mini bar', snapshotOf(viewOf({ running: runningTicket }), { mini: true }), 'Fix login'],
  ];
  for (const [name, snapshot, words] of cases) {
    test(`${name} renders under the real policy`, async () => {
      const session = await open(snapshot);
      await session.page.getByText(words, { exact: false }).first().waitFor();
      assert.deepEqual(session.problems, []);
      await session.context.close();
    });
  }

  test('a new snapshot changes the screen', async () => {
    const session = await open(snapshotOf(null, { phase: 'signedOut' }));
    await session.page.evaluate((next) => window.__mock.emit(next), running());
    await session.page.locator('.current.running').waitFor();
    await session.context.close();
  });
});

test('an injection-looking title is shown as text', async () => {
  const title = '<img src=x onerror="window.hit=1"><b>bold</b>';
  const view = viewOf({ running: { ...runningTicket, ticket: { ...runningTicket.ticket, name: title } } });
  const session = await open(snapshotOf(view));
  assert.equal(await session.page.locator('.current-title').textContent(), title);
  assert.equal(await session.page.locator('#app img[src="x"], #app b').count(), 0);
  assert.equal(await session.page.evaluate(() => window.hit), undefined);
  await session.context.close();
});

test('the busy gate drops a second press until the first action ends', async () => {
  const session = await open(running(), { answers: { stop: { hold: true } } });
  const { page } = session;
  await page.getByRole('button', { name: 'Pause', exact: true }).click();
  assert.equal(await page.getByRole('button', { name: 'Pause', exact: true }).isDisabled(), true);
  await page.getByRole('button', { name: 'Stop Fix login' }).click({ force: true });
  assert.equal((await commands(session, 'stop')).length, 1);
  await page.evaluate(() => window.__mock.release(0, { status: 200, body: { savedMs: 61_000 } }));
  await page.getByText('Paused · 0:01:01 added to your timesheet · resume from here').waitFor();
  assert.equal(await page.getByRole('button', { name: 'Pause', exact: true }).isDisabled(), false);
  await session.context.close();
});

test('an error toast stays ten seconds; an info toast that replaces it six from its own arrival', async () => {
  // The page's time stands still from its load, so that a busy machine's
  // slow steps do not count as the toasts' time.
  const session = await open(running(), {
    answers: { stop: { reject: 'slow_down' }, open_notices: { value: null } },
    held: true,
  });
  const { page } = session;
  await page.getByRole('button', { name: 'Pause', exact: true }).click();
  const toast = page.locator('.toast');
  await toast.filter({ hasText: "That's a lot at once." }).waitFor();
  assert.equal(await toast.getAttribute('role'), 'alert');
  await page.clock.runFor(9_000);
  assert.equal(await toast.count(), 1);
  await page.evaluate(() => window.__mock.set('start', { value: { status: 200, body: { ok: true, timer: { running: { ticket: { name: 'Fix login' } } } } } }));
  await page.getByRole('button', { name: 'Start a timer on Write notes' }).click();
  await toast.filter({ hasText: 'Timer started · Fix login' }).waitFor();
  assert.equal(await toast.getAttribute('role'), 'status');
  await page.clock.runFor(5_900);
  assert.equal(await toast.count(), 1);
  await page.clock.runFor(200);
  assert.equal(await toast.count(), 0);
  await session.context.close();
});

test('Escape closes the menu, then clears the search, then hides', async () => {
  const session = await open(running());
  const { page } = session;
  // Typed key by key: every key renders, and the box keeps its caret.
  await page.locator('.search').click();
  await page.keyboard.type('fxi');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('End');
  await page.keyboard.press('Backspace');
  await page.keyboard.type('ix');
  assert.equal(await page.locator('.search').inputValue(), 'fix');
  await page.getByRole('button', { name: 'More' }).click();
  await page.getByRole('menu').waitFor();
  await page.keyboard.press('Escape');
  assert.equal(await page.getByRole('menu').count(), 0);
  assert.equal(await page.locator('.search').inputValue(), 'fix');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.search').inputValue(), '');
  assert.equal((await commands(session, 'hide')).length, 0);
  await page.keyboard.press('Escape');
  assert.equal((await commands(session, 'hide')).length, 1);
  await session.context.close();
});

test('the arrow keys walk from the search box through the enabled start buttons', async () => {
  const session = await open(running());
  const { page } = session;
  await page.locator('.search').focus();
  await page.keyboard.press('ArrowDown');
  const focused = () => page.evaluate(() => document.activeElement.getAttribute('aria-label'));
  assert.equal(await focused(), 'Pause Fix login');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'Start a timer on Write notes');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  assert.equal(await page.evaluate(() => document.activeElement.className), 'search');
  await session.context.close();
});

test('shortcut capture ignores Shift alone, sends Option-Space and ends on success', async () => {
  const session = await open(running(), { answers: { set_shortcut: { value: 'Alt+Space' } } });
  const { page } = session;
  await page.getByRole('button', { name: 'More' }).click();
  await page.getByRole('menuitem', { name: /Quick bar shortcut/ }).click();
  await page.locator('.banner.capture').waitFor();
  await page.keyboard.press('Shift+KeyK');
  // §, whose key code is in no table
  await page.evaluate(() => document.activeElement.dispatchEvent(new KeyboardEvent('keydown',
    { key: '§', code: 'IntlBackslash', altKey: true, bubbles: true, cancelable: true })));
  assert.equal((await commands(session, 'set_shortcut')).length, 0);
  await page.keyboard.press('Alt+Space');
  await page.getByText('Quick bar shortcut: Alt+Space').waitFor();
  assert.deepEqual(await commands(session, 'set_shortcut'), [['set_shortcut', { accelerator: 'Alt+Space' }]]);
  assert.equal(await page.locator('.banner.capture').count(), 0);
  await session.context.close();
});

test('capture takes Ctrl as the Command key and Super as itself, and shows keys in Linux words', async () => {
  const session = await open(running(), { answers: { set_shortcut: { value: 'Ctrl+Shift+K' } } });
  const { page } = session;
  await page.getByRole('button', { name: 'More' }).click();
  const item = page.getByRole('menuitem', { name: /Quick bar shortcut/ });
  assert.equal(await item.getAttribute('aria-label'), 'Quick bar shortcut… Alt+Space');
  assert.deepEqual(await item.locator('kbd.key').allTextContents(), ['Alt', 'Space']);
  await item.click();
  await page.keyboard.press('Control+Shift+KeyK');
  await page.getByText('Quick bar shortcut: Ctrl+Shift+K').waitFor();
  await page.getByRole('button', { name: 'More' }).click();
  await page.getByRole('menuitem', { name: /Quick bar shortcut/ }).click();
  await page.keyboard.press('Meta+KeyK');
  await page.getByText('Quick bar shortcut: Ctrl+Shift+K').waitFor();
  assert.deepEqual(await commands(session, 'set_shortcut'), [
    ['set_shortcut', { accelerator: 'CmdOrCtrl+Shift+K' }], ['set_shortcut', { accelerator: 'Super+K' }],
  ]);
  await session.context.close();
});

test('Ctrl-Enter saves the find text as a note; Alt-Enter is a plain Enter; Enter with Super does nothing', async () => {
  const session = await open(running());
  const { page } = session;
  const search = page.locator('.search');
  await search.fill('/todo buy milk');
  await search.press('Meta+Enter');
  await search.press('Alt+Enter');
  await page.getByText('Added a to-do').waitFor();
  await search.fill('');
  await search.press('Meta+Enter');
  await search.fill('kiln');
  await search.press('Control+Enter');
  await page.getByText('Saved to your notes').waitFor();
  const sent = (await session.calls()).filter(([command]) => !['snapshot', 'search'].includes(command));
  assert.deepEqual(sent, [['add_todo', { title: 'buy milk' }], ['save_note', { body: 'kiln' }]]);
  await session.context.close();
});

test('Escape during capture ends it without hiding or clearing the search', async () => {
  const session = await open(running());
  const { page } = session;
  await page.locator('.search').fill('fix');
  await page.getByRole('button', { name: 'More' }).click();
  await page.getByRole('menuitem', { name: /Quick bar shortcut/ }).click();
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.banner.capture').count(), 0);
  assert.equal(await page.locator('.search').inputValue(), 'fix');
  assert.equal((await commands(session, 'hide')).length, 0);
  await session.context.close();
});

test('the resize handle sends the dragged height, once per frame, and 560 on a double-click', async () => {
  const session = await open(running(), { time: undefined });
  const { page } = session;
  const box = await page.locator('.resize').boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x, y + 40, { steps: 4 });
  await page.mouse.move(x, y);
  await page.mouse.up();
  const drags = await commands(session, 'resize_window');
  assert.ok(drags.every(([, args]) => args.done === false), 'a drag back to where it began ends without a final call');
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x, y - 30, { steps: 3 });
  await page.mouse.up();
  const last = (await commands(session, 'resize_window')).at(-1);
  assert.deepEqual(last, ['resize_window', { height: 530, done: true }]);
  await page.locator('.resize').dblclick();
  assert.deepEqual((await commands(session, 'resize_window')).at(-1), ['resize_window', { height: 560, done: true }]);
  await session.context.close();
});

test('a search reply that arrives after the text changed is dropped', async () => {
  const session = await open(running(), { answers: { search: { hold: true } } });
  const { page } = session;
  await page.locator('.search').fill('old');
  await page.clock.runFor(300);
  await page.locator('.search').fill('older');
  await page.evaluate(() => window.__mock.release(0, { read: 'words', exact: null, tickets: [{ id: 'x', name: 'Stale hit', key: 'X-1' }] }));
  await page.clock.runFor(300);
  await page.evaluate(() => window.__mock.release(1, { read: 'words', exact: null, tickets: [{ id: 'y', name: 'Fresh hit', key: 'Y-1' }] }));
  await page.getByText('Fresh hit').waitFor();
  assert.equal(await page.getByText('Stale hit').count(), 0);
  assert.deepEqual((await commands(session, 'search')).map(([, args]) => args.query), ['old', 'older']);
  await session.context.close();
});

test('the to-do picker sets where the time goes, then starts the to-do', async () => {
  const plan = [{ kind: 'todo', id: 'd3', title: 'Dig', done: false, activity: { id: 'a3', name: 'Research' }, todayMs: 0 }];
  const session = await open(snapshotOf(viewOf({ plan })), {
    answers: { start: { value: { status: 200, body: { ok: true, timer: { running: { todo: { name: 'Dig' } } } } } } },
  });
  const { page } = session;
  await page.getByRole('button', { name: 'Time Dig: say where its time goes first' }).click();
  const picker = page.getByRole('group', { name: 'Where the time on Dig goes' });
  await picker.waitFor();
  assert.equal(await picker.getByRole('button', { name: 'Research' }).getAttribute('aria-expanded'), 'true');
  assert.equal(await picker.getByRole('button', { name: 'No project' }).count(), 0);
  await picker.getByRole('button', { name: 'Beacon' }).click();
  await page.locator('.toast.error').filter({ hasText: 'Beacon is paused' }).waitFor();
  assert.equal((await commands(session, 'set_todo_time')).length, 0);
  await picker.getByRole('button', { name: 'Atlas' }).click();
  await page.getByText('Timer started · Dig').waitFor();
  assert.deepEqual((await session.calls()).filter(([c]) => c === 'set_todo_time' || c === 'start'), [
    ['set_todo_time', { id: 'd3', timeFor: { kind: 'activity', activityId: 'a3', projectId: 'p1' } }],
    ['start', { target: { todoId: 'd3' } }],
  ]);
  await session.context.close();
});

test('the status menu moves the running ticket', async () => {
  const session = await open(running(), { answers: { move_ticket: { value: 'moved' } } });
  const { page } = session;
  await page.getByRole('button', { name: 'Status: In progress. Move it' }).click();
  const menu = page.getByRole('menu', { name: 'Move to' });
  assert.deepEqual(await menu.getByRole('menuitem').allTextContents(), ['To do', 'Done']);
  await menu.getByRole('menuitem', { name: 'Done' }).click();
  await page.getByText('Moved to Done').waitFor();
  assert.deepEqual(await commands(session, 'move_ticket'), [['move_ticket', { id: 't1', to: 'Done' }]]);
  await session.context.close();
});

test('the tick moves the clock while the page shows', async () => {
  const session = await open(running());
  const { page } = session;
  assert.equal(await page.locator('.current-clock').textContent(), '0:05:00');
  await page.clock.runFor(3_000);
  assert.equal(await page.locator('.current-clock').textContent(), '0:05:03');
  await session.context.close();
});

test('a lost subscription shows one line instead of a clock', async () => {
  const session = await open(running(), { answers: { listen: { reject: 'gone' } } });
  const { page } = session;
  await page.getByText("Morva Timer can't follow your timer here.").waitFor();
  assert.equal(await page.locator('.current-clock').count(), 0);
  await session.context.close();
});

// Pictures to look at, not to compare: written only when asked for.
const shots = process.env.MORVA_SCREENSHOTS;
if (shots) {
  test('screenshots', async () => {
    mkdirSync(shots, { recursive: true });
    const guided = viewOf({
      running: runningTicket,
      meetings: [{ id: 'm2', title: 'Planning with a very long meeting title that should end in an ellipsis',
        startsAt: '2024-03-05T10:20:00Z', endsAt: '2024-03-05T11:00:00Z', wrapped: false, totalMs: 0 }],
      recentActivities: [{ activity: { id: 'a1', name: 'Design' }, project: { id: 'p1', name: 'Atlas' }, todayMs: 42 * MIN }],
      weekGuidance: {
        projects: [{ id: 'p1', name: 'Atlas', tracked: ticking(9 * 60 * MIN), guidedMs: 20 * 60 * MIN, hours: [{ month: '2024-03', hours: 80 }] }],
        workdays: [{ start: '2024-03-04T09:00:00Z', end: '2024-03-04T17:00:00Z' }, { start: '2024-03-05T09:00:00Z', end: '2024-03-05T17:00:00Z' }],
        months: [{ month: '2024-03', inWeek: 5, workdays: 21 }],
      },
    });
    const cases = [
      ['timer', snapshotOf(guided, { update: '0.5.0' })],
      ['sign-in', snapshotOf(null, { phase: 'signedOut' })],
      ['mini', snapshotOf(guided, { mini: true })],
      ['sleek', snapshotOf(guided, { look: { name: 'sleek' } })],
    ];
    const todo = { kind: 'todo', id: 'd3', title: 'Dig', done: false, activity: { id: 'a1', name: 'Design' }, todayMs: 0 };
    const acts = {
      menu: (page) => page.getByRole('button', { name: 'More' }).click(),
      week: (page) => page.locator('button.week').click(),
      // The to-do's activity needs a project, so the picker opens on its project choice.
      picker: (page) => page.getByRole('button', { name: 'Time Dig: say where its time goes first' }).click()
        .then(() => page.getByText('Which project is this Design on?').waitFor()),
      toast: (page) => page.getByRole('button', { name: 'Pause', exact: true }).click(),
    };
    cases.push(['menu', snapshotOf(guided)], ['week', snapshotOf(guided)],
      ['picker', snapshotOf(viewOf({ plan: [todo], activities: [{ id: 'a1', name: 'Design', rule: 'needed' }] }))],
      ['toast', snapshotOf(guided)]);
    for (const scheme of ['dark', 'light']) {
      for (const [name, snapshot] of cases) {
        const height = name === 'mini' ? 56 : 560;
        const look = scheme === 'light' && name !== 'sleek' ? { ...snapshot, look: { name: 'sleek', mode: 'light' } } : snapshot;
        const session = await open(look, { colorScheme: scheme, height, answers: { stop: { reject: 'permission' } } });
        await acts[name]?.(session.page);
        await session.page.evaluate(() => document.fonts.ready);
        await session.page.screenshot({ path: join(shots, `${name}-${scheme}.png`) });
        await session.context.close();
      }
    }
  });
}

test("a meeting's clock range has no stray space before the dash with the engine's own formatting", async () => {
  const meetings = [{ id: 'm2', title: 'Planning', startsAt: '2024-03-05T10:20:00Z', endsAt: '2024-03-05T11:00:00Z', wrapped: false }];
  const session = await open(snapshotOf(viewOf({ meetings })));
  const sub = await session.page.locator('.row', { hasText: 'Planning' }).locator('.row-sub').textContent();
  assert.match(sub, /^10:20 – 11:00[ \u202f]AM·in 20m$/);
  await session.context.close();
});
