import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { acceleratorOf, createPage, hostOf, shortcutKeys, shortcutText } from '../src/popover/page.js';
import { T0, runningTicket, snapshotOf, viewOf } from './fixtures.js';

// A native side that answers from a table, records every call and can hold
// an answer back until the test lets it go.
function nativeSide(answers = {}) {
  const calls = [];
  const held = [];
  let deliver = null;
  return {
    calls,
    held,
    emit: (snapshot) => deliver(snapshot),
    invoke: (command, args) => {
      calls.push([command, args]);
      const answer = Object.hasOwn(answers, command) ? answers[command] : null;
      if (answer === 'hold') return new Promise((resolve, reject) => held.push({ resolve, reject }));
      if (typeof answer === 'function') return Promise.resolve().then(() => answer(args));
      return Promise.resolve(answer);
    },
    listen: (event, handler) => {
      deliver = handler;
      return answers.listen === 'fail' ? Promise.reject('gone') : Promise.resolve(() => {});
    },
  };
}

let page;
const app = () => document.getElementById('app');
const text = () => app().textContent;
const button = (label) => [...app().querySelectorAll('button')].find((b) =>
  b.getAttribute('aria-label') === label || b.textContent.trim() === label);
const settle = () => vi.advanceTimersByTimeAsync(0);

async function open(snapshot, answers = {}) {
  const native = nativeSide({ snapshot, ...answers });
  page = createPage({ invoke: native.invoke, listen: native.listen, now: () => Date.now() });
  await page.start();
  return native;
}

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  document.body.replaceChildren(Object.assign(document.createElement('div'), { id: 'app' }));
  window.matchMedia = () => ({ matches: false, addEventListener() {} });
});

afterEach(() => {
  page?.stop();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('keys of the shortcut', () => {
  const press = (code, mods = {}) => ({ code, metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...mods });
  // Ctrl is the Command key here; Super is a modifier of its own, seen in
  // the press's flag or as a Super key the page saw go down.
  test.each([
    [press('KeyK', { shiftKey: true }), false, undefined],
    [press('Space', { altKey: true }), false, 'Alt+Space'],
    [press('F5', { ctrlKey: true, altKey: true, shiftKey: true }), false, 'CmdOrCtrl+Alt+Shift+F5'],
    [press('KeyK', { ctrlKey: true, shiftKey: true }), false, 'CmdOrCtrl+Shift+K'],
    [press('KeyK', { metaKey: true }), false, 'Super+K'],
    [press('KeyK'), true, 'Super+K'],
    [press('KeyK', { shiftKey: true }), true, 'Shift+Super+K'],
    [press('KeyK'), false, undefined],
    [press('IntlBackslash', { altKey: true }), false, undefined],
    [press('ArrowUp', { ctrlKey: true }), false, 'CmdOrCtrl+Up'],
    [press('Digit7', { ctrlKey: true, altKey: true }), false, 'CmdOrCtrl+Alt+7'],
    [press('F13', { ctrlKey: true }), false, undefined],
    [press('OSLeft'), true, undefined],
    [press('KeyK', { getModifierState: (m) => m === 'AltGraph' }), false, 'AltGr+K'],
    [press('KeyE', { altKey: true, getModifierState: (m) => m === 'AltGraph' }), false, 'Alt+AltGr+E'],
  ])('%j (a Super key down: %s) gives %s', (event, superDown, accelerator) =>
    expect(acceleratorOf(event, superDown)).toBe(accelerator));

  test.each([
    ['Alt+Space', ['Alt', 'Space']],
    ['CmdOrCtrl+Shift+K', ['Ctrl', 'Shift', 'K']],
    ['Control+Option+F5', ['Ctrl', 'Alt', 'F5']],
    ['Cmd+T', ['Super', 'T']],
    ['super+k', ['Super', 'k']],
    [' Ctrl + K ', ['Ctrl', 'K']],
    ['AltGr+K', ['AltGr', 'K']],
    ['altgr+alt+space', ['AltGr', 'Alt', 'space']],
    [null, []],
  ])('%j shows as Linux desktops write it', (accelerator, keys) => {
    expect(shortcutKeys(accelerator)).toEqual(keys);
    expect(shortcutText(accelerator)).toBe(keys.join('+'));
    expect(shortcutText(accelerator)).not.toMatch(/[⌘⌃⌥⇧]/);
  });
});

test.each([
  ['https://morva.test:8443/x', 'morva.test:8443'],
  ['not a url', 'not a url'],
])('the sign-in gate names %s as %s', (server, host) => expect(hostOf(server)).toBe(host));

describe('screens', () => {
  test.each([
    [{ mini: true, phase: 'signedOut', view: null }, 'main.mini', ['Morva Timer', 'Sign in to run your timer'], 'Sign in'],
    [{ mini: true, phase: 'signingIn', view: null }, 'main.mini', ['Morva Timer'], undefined],
    [{ phase: 'signedOut', view: null }, '.gate', ['Sign in with Morva', 'Signs in at morva.test.'], 'Sign in with Morva'],
    [{ phase: 'signingIn', view: null }, '.gate', ['Finish signing in'], 'Cancel'],
    [{ view: null }, '.gate', ['Reading your timer…'], undefined],
    [{ view: null, problem: { kind: 'plan', text: 'No plan.' } }, '.gate', ['No plan.'], 'Open Morva'],
    [{ view: null, problem: { kind: 'offline', text: 'Offline.' } }, '.gate', ['Offline.'], 'Try again'],
    [{}, '.list', ['Today', 'Fix login'], undefined],
  ])('%j', async (extra, selector, texts, action) => {
    await open(snapshotOf(viewOf(), extra));
    expect(app().querySelector(selector)).not.toBeNull();
    for (const wanted of texts) expect(text()).toContain(wanted);
    if (action) expect(button(action)).toBeDefined();
    expect(document.querySelector('.resize').hidden).toBe(extra.mini === true);
  });

  test('the signing-in mini bar offers neither sign-in nor cancel', async () => {
    await open(snapshotOf(null, { mini: true, phase: 'signingIn' }));
    expect(button('Sign in')).toBeUndefined();
    expect(button('Cancel')).toBeUndefined();
  });

  test('service texts stay text', async () => {
    const title = '<img src=x onerror="window.hit=1">';
    await open(snapshotOf(viewOf({ running: { ...runningTicket, ticket: { ...runningTicket.ticket, name: title } } })));
    expect(app().querySelector('.current-title').textContent).toBe(title);
    expect(app().querySelector('img[src="x"]')).toBeNull();
  });
});

describe('the busy gate', () => {
  test('drops a second press while an action is in flight and disables its buttons', async () => {
    const native = await open(snapshotOf(viewOf({ running: runningTicket })), { stop: 'hold' });
    button('Pause').click();
    await settle();
    expect(button('Pause').disabled).toBe(true);
    button('Stop Fix login').click();
    await settle();
    expect(native.calls.filter(([c]) => c === 'stop')).toEqual([['stop', { pause: true }]]);
    native.held[0].resolve({ status: 200, body: { savedMs: 0 } });
    await settle();
    expect(button('Pause').disabled).toBe(false);
    expect(app().querySelector('.toast').textContent).toBe('Paused · under a minute, not kept · resume from here');
  });

  test('a rejection becomes an error toast that stays ten seconds', async () => {
    await open(snapshotOf(viewOf({ running: runningTicket })), { stop: () => Promise.reject('busy') });
    button('Pause').click();
    await settle();
    const toast = () => app().querySelector('.toast');
    expect(toast().getAttribute('role')).toBe('alert');
    await vi.advanceTimersByTimeAsync(9_999);
    expect(toast()).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(toast()).toBeNull();
  });
});

describe('the tick', () => {
  test('rewrites live texts only while the document shows', async () => {
    await open(snapshotOf(viewOf({ running: runningTicket })));
    const clock = app().querySelector('.current-clock');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(clock.textContent).toBe('0:05:01');
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    await vi.advanceTimersByTimeAsync(3_000);
    expect(clock.textContent).toBe('0:05:01');
    delete document.hidden;
    await vi.advanceTimersByTimeAsync(1_000);
    expect(clock.textContent).toBe('0:05:05');
    expect(app().querySelector('.current-clock')).toBe(clock);
  });

  test('a popover shown again is up to date before its next tick', async () => {
    const native = await open(snapshotOf(viewOf({ running: runningTicket })));
    const clock = app().querySelector('.current-clock');
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    await vi.advanceTimersByTimeAsync(3_400);
    delete document.hidden;
    document.dispatchEvent(new Event('visibilitychange'));
    expect(clock.textContent).toBe('0:05:03');

    // News that came while hidden shows at once, and only then is built.
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    native.emit(snapshotOf(viewOf({})));
    expect(app().querySelector('.current-clock')).toBe(clock);
    delete document.hidden;
    document.dispatchEvent(new Event('visibilitychange'));
    expect(app().querySelector('.current-clock')).toBeNull();
  });

  test('no timer runs while the popover is hidden, from the start or later', async () => {
    const hide = (hidden) => {
      if (hidden) Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      else delete document.hidden;
      document.dispatchEvent(new Event('visibilitychange'));
    };
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    await open(snapshotOf(viewOf({ running: runningTicket })));
    expect(vi.getTimerCount()).toBe(0);
    hide(false);
    const clock = app().querySelector('.current-clock');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(clock.textContent).toBe('0:05:01');
    hide(true);
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(5_000);
    hide(false);
    expect(clock.textContent).toBe('0:05:06');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(clock.textContent).toBe('0:05:07');
  });
});

test('a lost subscription says so instead of showing a frozen clock', async () => {
  await open(snapshotOf(viewOf({ running: runningTicket })), { listen: 'fail' });
  expect(app().querySelector('.current-clock')).toBeNull();
  expect(text()).toBe("Morva Timer can't follow your timer here. Close it and open it again.");
});

describe('search', () => {
  test('a reply that arrives after the text changed is dropped; a stored one is not asked again', async () => {
    const native = await open(snapshotOf(), { search: 'hold' });
    const type = async (value) => {
      page.search.value = value;
      page.search.dispatchEvent(new Event('input'));
      await settle();
    };
    await type('fix');
    await vi.advanceTimersByTimeAsync(250);
    await type('fixes');
    native.held[0].resolve({ read: 'words', exact: null, tickets: [{ id: 'x', name: 'Stale hit' }] });
    await settle();
    expect(text()).not.toContain('Stale hit');
    await vi.advanceTimersByTimeAsync(250);
    native.held[1].resolve({ read: 'words', exact: null, tickets: [{ id: 'y', name: 'Fresh hit' }] });
    await settle();
    expect(text()).toContain('Fresh hit');
    await type('fixe');
    await type('fixes');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(native.calls.filter(([c]) => c === 'search').map(([, a]) => a.query)).toEqual(['fix', 'fixes']);
  });
});

describe('the search box keys', () => {
  const key = (type, init) => new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init });
  const enter = (value, mods = {}) => {
    page.search.value = value;
    page.search.dispatchEvent(new Event('input'));
    page.search.dispatchEvent(key('keydown', { key: 'Enter', code: 'Enter', ...mods }));
  };
  // Ctrl is the Command key; Alt (Option) leaves Enter plain; Super makes it do nothing.
  test.each([
    ['/TODO buy milk', {}, ['add_todo', { title: 'buy milk' }], 'Added a to-do to Today · buy milk'],
    ['/todo', {}, undefined, 'Write the to-do after /todo.'],
    ['/todo buy milk', { ctrlKey: true }, ['save_note', { body: 'buy milk' }], 'Saved to your notes'],
    ['Write', { ctrlKey: true }, ['save_note', { body: 'Write' }], 'Saved to your notes'],
    ['/note', {}, undefined, 'Write the note after /note.'],
    ['   ', { ctrlKey: true }, undefined, 'Write the note first.'],
    ['Write', {}, ['start', { target: { todoId: 'd1' } }], 'The timer could not start. Try again.'],
    ['Write', { shiftKey: true }, ['start', { target: { todoId: 'd1' } }], 'The timer could not start. Try again.'],
    ['Write', { metaKey: true }, undefined, undefined],
    ['Write', { altKey: true }, ['start', { target: { todoId: 'd1' } }], 'The timer could not start. Try again.'],
    ['/todo buy milk', { altKey: true }, ['add_todo', { title: 'buy milk' }], 'Added a to-do to Today · buy milk'],
    ['/note', { altKey: true }, undefined, 'Write the note after /note.'],
    ['/todo buy milk', { ctrlKey: true, altKey: true }, ['save_note', { body: 'buy milk' }], 'Saved to your notes'],
    ['/todo buy milk', { metaKey: true }, undefined, undefined],
    ['', { metaKey: true }, undefined, undefined],
  ])('%j with %j', async (value, mods, call, toast) => {
    const native = await open(snapshotOf());
    enter(value, mods);
    await settle();
    const sent = native.calls.filter(([c]) => c !== 'snapshot');
    expect(sent).toEqual(call ? [call] : []);
    expect(app().querySelector('.toast')?.textContent).toBe(toast);
  });

  test('Enter while a Super key is down, which sets no flag of the press, does nothing', async () => {
    const native = await open(snapshotOf());
    document.dispatchEvent(key('keydown', { key: 'Super', code: 'OSLeft' }));
    enter('Write');
    await settle();
    expect(native.calls.filter(([c]) => c !== 'snapshot')).toEqual([]);
    document.dispatchEvent(key('keyup', { key: 'Super', code: 'OSLeft' }));
    enter('Write');
    await settle();
    expect(native.calls.filter(([c]) => c !== 'snapshot')).toEqual([['start', { target: { todoId: 'd1' } }]]);
  });
});

describe('rows and chips', () => {
  test('a held row explains on the first press and closes on the second', async () => {
    const week = { ...viewOf().weekTickets[0], project: { name: 'Beacon' }, paused: true };
    const native = await open(snapshotOf(viewOf({ weekTickets: [week] })));
    const held = () => app().querySelector('.row.held .go');
    expect(held().disabled).toBe(false);
    held().click();
    expect(app().querySelector('.explained .explain p').textContent).toMatch(/^Beacon is paused/);
    expect(held().getAttribute('aria-expanded')).toBe('true');
    held().click();
    expect(app().querySelector('.explained')).toBeNull();
    expect(native.calls.filter(([c]) => c === 'start')).toEqual([]);
  });

  test('a chip of rule "none" starts at once; "needed" asks for a project without "No project"', async () => {
    const native = await open(snapshotOf());
    page.search.value = 's';
    page.search.dispatchEvent(new Event('input'));
    const chip = (name) => [...app().querySelectorAll('.chips .activity')].find((b) => b.textContent === name);
    chip('Research').click();
    const picker = app().querySelector('.explain.picker');
    expect(picker.getAttribute('aria-label')).toBe('Research: which project?');
    expect([...picker.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Atlas', 'Beacon']);
    chip('Support').click();
    await settle();
    expect(native.calls.filter(([c]) => c === 'start')).toEqual([['start', { target: { activityId: 'a2' } }]]);
  });
});

describe('menus and toasts', () => {
  test('the signing-in menu has no member line, timesheet or shortcut, and offers sign-out', async () => {
    const native = await open(snapshotOf(null, { phase: 'signingIn' }));
    button('More').click();
    const items = [...app().querySelectorAll('.menu button')].map((b) => b.textContent);
    expect(items).toEqual(['Open Morva', 'Open at login', '✓ Notifications', 'Licences', 'Sign out', 'Quit Morva Timer 0.4.0']);
    expect(app().querySelector('.menu-who')).toBeNull();
    button('Open Morva').click();
    await settle();
    expect(native.calls.at(-1)).toEqual(['open_link', { url: 'https://morva.test' }]);
  });

  test('a failed shortcut keeps capture on; a start with no message clears the toast', async () => {
    const native = await open(snapshotOf(), {
      set_shortcut: () => Promise.reject('taken'),
      start: { status: 409, body: { reason: 'nothing_paused' } },
    });
    button('More').click();
    button('Quick bar shortcut… Alt+Space').click();
    document.dispatchEvent(new KeyboardEvent('keydown', { code: 'KeyJ', key: 'j', ctrlKey: true, bubbles: true, cancelable: true }));
    await settle();
    expect(native.calls.at(-1)).toEqual(['set_shortcut', { accelerator: 'CmdOrCtrl+J' }]);
    expect(app().querySelector('.banner.capture')).not.toBeNull();
    expect(app().querySelector('.toast').textContent).toBe("That didn't go through. Try again.");
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    button('Start a timer on Write notes').click();
    await settle();
    expect(app().querySelector('.toast')).toBeNull();
  });

  test('the mini bar shows an error toast in place of the title', async () => {
    await open(snapshotOf(viewOf({ running: runningTicket }), { mini: true }), { stop: () => Promise.reject('not_yours') });
    button('Pause').click();
    await settle();
    const title = app().querySelector('.mini-title');
    expect(title.className).toBe('mini-title trouble');
    expect(title.textContent).toBe("It didn't go through: that isn't yours to change.");
  });
});

test('service data of unexpected shapes never shows as "undefined" or "null"', async () => {
  const view = viewOf({
    running: { meeting: { id: 'm9' }, project: null, clock: { ms: 'x' } },
    plan: [{ kind: 'quest', id: 'q', title: null, status: { name: 5, color: 7 } }, { kind: 'todo', id: 'd', title: 3, activity: {} }, 'junk'],
    meetings: [{ id: 'm9', title: null, startsAt: null, endsAt: 'soon' }],
    weekTickets: [{ id: 7, name: ['x'], lastDay: null }],
    recentActivities: [{ activity: { id: 'a9' }, project: { id: null }, todayMs: 2 * 60_000 }],
    weekGuidance: {
      projects: [{ id: 'p1', tracked: null, guidedMs: 'lots' }],
      workdays: null,
      months: [{ month: '2024-03' }],
    },
    member: { name: null },
    links: null,
  });
  await open(snapshotOf(view, { problem: { kind: 'offline' }, update: 5, version: null, shortcut: null }));
  button('More').click();
  app().querySelector('button.week').click();
  const shown = [app().textContent, ...[...app().querySelectorAll('[aria-label], [title]')]
    .flatMap((e) => [e.getAttribute('aria-label'), e.getAttribute('title')])].join('\n');
  expect(shown).not.toMatch(/undefined|null|NaN/);
});

test('a page that starts in a window that already has the focus focuses the search box', async () => {
  vi.spyOn(document, 'hasFocus').mockReturnValue(true);
  await open(snapshotOf(viewOf({ running: runningTicket })));
  expect(document.activeElement).toBe(page.search);
});

test('a page that starts in a window without the focus leaves the focus alone', async () => {
  vi.spyOn(document, 'hasFocus').mockReturnValue(false);
  await open(snapshotOf(viewOf({ running: runningTicket })));
  expect(document.activeElement).not.toBe(page.search);
});

test('losing the window focus closes the menus and ends capture; gaining it focuses the search box', async () => {
  await open(snapshotOf(viewOf({ running: runningTicket })));
  button('More').click();
  button('Status: In progress. Move it').click();
  expect(app().querySelectorAll('.menu')).toHaveLength(1);
  window.dispatchEvent(new Event('blur'));
  expect(app().querySelector('.menu')).toBeNull();
  document.activeElement?.blur();
  window.dispatchEvent(new Event('focus'));
  expect(document.activeElement).toBe(page.search);
});

describe('the update banner', () => {
  const READY = 'Morva Timer 0.5.0 is ready';
  const FAILED = "Morva Timer couldn't update: can't start /opt/morva-timer: Exec format error";
  const banner = () => app().querySelector('.banner.update');
  const restart = () => button('Restart to update');

  test.each([
    ['the timer', {}, '.list'],
    ['the sign-in gate', { phase: 'signedOut', view: null }, '.gate'],
    ['the reading gate', { view: null }, '.gate'],
    ['a problem gate', { view: null, problem: { kind: 'offline', text: 'Offline.' } }, '.gate'],
  ])('offers a restart on %s', async (_, extra, screen) => {
    await open(snapshotOf(viewOf(), { ...extra, update: '0.5.0' }));
    expect(app().querySelector(screen)).not.toBeNull();
    expect(banner().getAttribute('role')).toBe('status');
    expect(banner().textContent).toBe(`${READY}Restart to update`);
    expect(banner().querySelector('span').textContent).toBe(READY);
    expect(restart().className).toBe('primary small');
    expect(restart().disabled).toBe(false);
    // A gate ends with it.
    if (screen === '.gate') expect(app().querySelector('.gate').lastElementChild).toBe(banner());
  });

  test.each([
    ['no update', null],
    ['an empty version', ''],
    ['a version that is not a text', 5],
  ])('shows nothing for %s', async (_, update) => {
    await open(snapshotOf(viewOf(), { update }));
    expect(banner()).toBeNull();
    expect(restart()).toBeUndefined();
  });

  test('the mini bar leaves it out', async () => {
    await open(snapshotOf(viewOf(), { mini: true, update: '0.5.0' }));
    expect(banner()).toBeNull();
  });

  test('appears when a snapshot brings the update', async () => {
    const native = await open(snapshotOf(viewOf()));
    expect(banner()).toBeNull();
    native.emit(snapshotOf(viewOf(), { update: '0.5.0' }));
    await settle();
    expect(banner().textContent).toContain(READY);
  });

  test('is disabled while an action is in flight, and the restart asks once', async () => {
    const native = await open(snapshotOf(viewOf(), { update: '0.5.0' }), { install_update: 'hold' });
    restart().click();
    await settle();
    expect(restart().disabled).toBe(true);
    restart().click();
    await settle();
    expect(native.calls.filter(([c]) => c === 'install_update')).toEqual([['install_update', undefined]]);
    native.held[0].reject(FAILED);
    await settle();
    expect(restart().disabled).toBe(false);
  });

  test.each([
    ['the timer', {}],
    ['the sign-in gate', { phase: 'signedOut', view: null }],
    ['the reading gate', { view: null }],
  ])('a failed restart on %s says why in an error toast, and the offer stays', async (_, extra) => {
    await open(snapshotOf(viewOf(), { ...extra, update: '0.5.0' }), { install_update: () => Promise.reject(FAILED) });
    restart().click();
    await settle();
    const toast = app().querySelector('.toast');
    expect(toast).not.toBeNull();
    expect(toast.className).toBe('toast error');
    expect(toast.getAttribute('role')).toBe('alert');
    expect(toast.textContent).toBe(FAILED);
    expect(restart().disabled).toBe(false);
  });
});

describe('shortcut capture is always seen', () => {
  const press = (init) => document.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));

  test('the loading gate shows the capture banner and its keys go to the shortcut', async () => {
    const native = await open(snapshotOf(null), { set_shortcut: 'Ctrl+K' });
    button('More').click();
    button('Quick bar shortcut… Alt+Space').click();
    const banner = app().querySelector('.gate .banner.capture');
    expect(banner).not.toBeNull();
    expect(banner.textContent).toContain("Press the quick bar's new shortcut");
    expect([...banner.querySelectorAll('.capture-now kbd.key')].map((k) => k.textContent)).toEqual(['Alt', 'Space']);
    expect(banner.querySelector('.capture-now').getAttribute('aria-label')).toBe('Now Alt+Space · Esc keeps it');
    press({ code: 'KeyK', key: 'k', ctrlKey: true });
    await settle();
    expect(native.calls.at(-1)).toEqual(['set_shortcut', { accelerator: 'CmdOrCtrl+K' }]);
    expect(app().querySelector('.banner.capture')).toBeNull();
  });

  test.each([
    ['Super', { code: 'OSLeft', key: 'Super' }, 'Super+K'],
    ['AltGr', { code: 'AltRight', key: 'AltGraph' }, 'AltGr+K'],
  ])('%s, which WebKitGTK may set no flag for, is taken from its own key press', async (_, modifier, accelerator) => {
    const native = await open(snapshotOf(), { set_shortcut: accelerator });
    button('More').click();
    button('Quick bar shortcut… Alt+Space').click();
    press(modifier);
    press({ code: 'KeyK', key: 'k' });
    await settle();
    expect(native.calls.at(-1)).toEqual(['set_shortcut', { accelerator }]);
    expect(app().querySelector('.toast').textContent).toBe(`Quick bar shortcut: ${accelerator}`);
  });

  test.each([
    ['Super', { code: 'OSLeft', key: 'Super' }],
    ['AltGr', { code: 'AltRight', key: 'AltGraph' }],
  ])('%s held while the window loses the focus is not held after it', async (_, modifier) => {
    const native = await open(snapshotOf(), { set_shortcut: 'Ctrl+K' });
    press(modifier);
    window.dispatchEvent(new Event('blur'));
    window.dispatchEvent(new Event('focus'));
    button('More').click();
    button('Quick bar shortcut… Alt+Space').click();
    press({ code: 'KeyK', key: 'k', ctrlKey: true });
    await settle();
    expect(native.calls.at(-1)).toEqual(['set_shortcut', { accelerator: 'CmdOrCtrl+K' }]);
  });

  test('a view that arrives during capture keeps the banner; folding into the mini bar ends capture', async () => {
    const native = await open(snapshotOf(null));
    button('More').click();
    button('Quick bar shortcut… Alt+Space').click();
    native.emit(snapshotOf(viewOf()));
    expect(app().querySelector('.window .banner.capture')).not.toBeNull();
    native.emit(snapshotOf(viewOf(), { mini: true }));
    press({ code: 'KeyK', key: 'k', ctrlKey: true });
    await settle();
    expect(native.calls.filter(([command]) => command === 'set_shortcut')).toEqual([]);
    native.emit(snapshotOf(viewOf()));
    expect(app().querySelector('.banner.capture')).toBeNull();
  });
});
