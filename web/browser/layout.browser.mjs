// The popover page with long service texts: in every screen, size and look,
// each control stays inside its card and the window and can be pressed at its
// centre, and text that does not fit is cut with an ellipsis.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { MIN, T0, runningTicket, snapshotOf, viewOf } from '../test/fixtures.js';
import { openPage, servedBrowser } from './harness.mjs';

const served = servedBrowser();

const LONG = {
  title: 'Migrate the billing export to the new reporting warehouse before the quarter closes',
  status: 'Waiting for customer feedback and sign-off',
  project: 'Northwind Consulting Group — Platform Modernisation',
  key: 'PLATFORMOPS-123456',
  meeting: 'Quarterly planning with the customer success and finance leadership teams',
  problem: 'Morva could not be reached for a while: your timer keeps running there, and this window catches up once it answers again.',
};
const PAUSED_AT = '2024-03-05T09:41:00Z';
// Paused last night: the widest time of day, two hour digits and a day half.
const PAUSED_LATE = '2024-03-04T22:58:00Z';
const projects = [
  { id: 'p1', name: LONG.project, paused: false, lead: 'Ada Lovelace-Byron', held: false },
  { id: 'p2', name: 'Beacon Harbour Logistics Operations Centre', paused: true, lead: 'Bartholomew Oyelaran-Fitzgerald', held: false },
];
const statuses = [
  { name: LONG.status }, { name: 'Ready for review by the architecture and security group' },
  { name: 'Blocked by an upstream dependency in another team' }, { name: 'Done' },
];
const longTicket = {
  ...runningTicket,
  ticket: { ...runningTicket.ticket, name: LONG.title, key: LONG.key, status: { name: LONG.status, color: '#3366cc' }, statuses },
  project: { id: 'p1', name: LONG.project },
};
const activities = [
  { id: 'a1', name: 'Internal meetings and admin', rule: 'optional' },
  { id: 'a2', name: 'Customer onboarding workshops', rule: 'needed' },
  { id: 'a3', name: 'Support and incident follow-up for enterprise accounts', rule: 'none' },
];
const plan = [
  { kind: 'quest', id: 't1', title: LONG.title, key: LONG.key, url: 'https://morva.test/t/1',
    status: { name: LONG.status, color: '#3366cc' }, project: { name: LONG.project }, totalMs: 90 * MIN },
  { kind: 'quest', id: 't3', title: 'Investigate intermittent timeouts in the nightly synchronisation', key: 'BEACON-98765',
    url: 'https://morva.test/t/3', status: { name: 'Blocked by an upstream dependency' }, project: { name: projects[1].name }, totalMs: 0 },
  { kind: 'todo', id: 'd1', title: 'Write the hand-over notes for the support rotation next week', done: false,
    activity: { id: 'a1', name: activities[0].name }, project: { id: 'p1', name: LONG.project }, todayMs: 12 * MIN },
  { kind: 'todo', id: 'd2', title: 'Prepare the workshop material for the onboarding of three new customers', done: false,
    activity: { id: 'a2', name: activities[1].name }, todayMs: 0 },
];
const meetings = [
  { id: 'm1', title: LONG.meeting, startsAt: '2024-03-05T10:20:00Z', endsAt: '2024-03-05T11:00:00Z', wrapped: false, totalMs: 0 },
];
const weekTickets = [
  { id: 't2', name: 'Old bug in the export of very large timesheets to spreadsheets', key: 'DOS-7', url: 'https://morva.test/t/2',
    status: { name: 'Ready for review by the architecture group', color: '#aa8800' }, project: { name: LONG.project },
    list: 'Sprint', totalMs: 30 * MIN, lastDay: '2024-03-04' },
  { id: 't4', name: 'Harbour crane telemetry dashboard for the night shift', key: 'BEACON-4', url: 'https://morva.test/t/4',
    status: { name: 'In progress' }, project: { name: projects[1].name }, paused: true, totalMs: 0, lastDay: '2024-03-04' },
];
const recentActivities = [
  { activity: { id: 'a3', name: activities[2].name }, project: { id: 'p1', name: LONG.project }, todayMs: 42 * MIN },
];
const weekGuidance = {
  projects: projects.map((project) => ({ id: project.id, name: project.name, tracked: { ms: 9 * 60 * MIN, rate: 0 }, guidedMs: 20 * 60 * MIN })),
  workdays: [{ start: '2024-03-04T09:00:00Z', end: '2024-03-04T17:00:00Z' }, { start: '2024-03-05T09:00:00Z', end: '2024-03-05T17:00:00Z' }],
  months: [],
};
const member = { name: 'Alexandra Richardson-Smythe', workspace: 'Northwind Consulting Group Ltd' };

const longView = (extra = {}) => viewOf({ projects, plan, meetings, weekTickets, activities, recentActivities, member, ...extra });
const ready = (extra, snapshot = {}) => snapshotOf(longView(extra), snapshot);

const reply = {
  read: 'words',
  exact: null,
  tickets: [
    { id: 'x1', name: 'Customer onboarding checklist keeps losing the attachments on save', key: 'ONBOARDING-4242',
      url: 'https://morva.test/t/x1', status: { name: 'Waiting for the customer to confirm the fix' }, project: { name: LONG.project } },
    { id: 'x2', name: 'Customer onboarding: translate the welcome letters', key: 'DOCS-77', project: { name: projects[1].name } },
  ],
};
const exactReply = {
  read: 'branch',
  exact: { id: 'x3', name: 'Customer onboarding wizard crashes on a long company name', key: 'ONBOARDING-4243',
    url: 'https://morva.test/t/x3', status: { name: 'In review with the customer success team' }, project: { name: LONG.project } },
  tickets: [],
};

async function searchFor(page, text) {
  await page.locator('.search').fill(text);
  await page.clock.runFor(300);
  await page.locator('.list .group-head').first().waitFor();
}

const LONG_KEYS = { accelerator: 'Ctrl+Alt+Shift+Super+PageDown', problem: null };
const more = (page) => page.getByRole('button', { name: 'More', exact: true }).click();

// A paused ticket whose status in today's plan is `status`.
const pausedIn = (status) => ready({
  plan: [{ ...plan[0], status: { name: status, color: '#3366cc' } }, ...plan.slice(1)],
  paused: { ticket: { id: 't1', name: LONG.title, key: LONG.key, url: plan[0].url }, project: { id: 'p1', name: LONG.project },
    pausedAt: PAUSED_LATE },
});
// On a paused card the time it was paused and Resume always show whole, and
// so does a status of ordinary length.
const PAUSED_WHOLE = ['.current-sub', '.resume'];

// [name, snapshot, what to do first, screen ('window' or 'mini'), the selectors
// whose text must come out cut with an ellipsis, and optionally {whole: the
// selectors whose text must show whole, locale: the page's locale}]
const cases = [
  ['a running ticket with a long status, its menu open', ready({ running: longTicket }),
    (page) => page.locator('button.status').click(), 'window', ['.current-title', 'button.status > span', '.current-sub']],
  ['a running ticket whose status has no other to move to',
    ready({ running: { ...longTicket, ticket: { ...longTicket.ticket, statuses: [{ name: LONG.status }] } } }),
    null, 'window', ['.current-title', 'span.status > span']],
  ['a paused ticket with a long status', pausedIn(LONG.status), null, 'window', ['.current-title', 'span.status > span'],
    { whole: PAUSED_WHOLE }],
  ['a paused ticket with an ordinary status', pausedIn('In progress'), null, 'window', ['.current-title'],
    { whole: ['span.status > span', ...PAUSED_WHOLE] }],
  ['a paused ticket with a fourteen-letter status, in a locale with a long day half', pausedIn('In development'), null,
    'window', ['.current-title'], { whole: ['span.status > span', ...PAUSED_WHOLE], locale: 'en-CA' }],
  ['a paused activity with a long name',
    ready({ paused: { activity: { id: 'a1', name: activities[0].name }, project: { id: 'p1', name: LONG.project }, pausedAt: PAUSED_AT } }),
    null, 'window', ['.current-title', '.tag > span'], { whole: PAUSED_WHOLE }],
  ['a running activity with a long name',
    ready({ running: { activity: { id: 'a2', name: activities[1].name }, project: { id: 'p1', name: LONG.project }, clock: { ms: 5 * MIN, rate: 1 } } }),
    null, 'window', ['.current-title']],
  ['a running to-do that can be ticked off',
    ready({ running: { todo: { id: 'd1', name: plan[2].title }, project: { id: 'p1', name: LONG.project }, clock: { ms: 5 * MIN, rate: 1 } } }),
    null, 'window', ['.current-title']],
  ['a running meeting with a long title',
    ready({ running: { meeting: { id: 'm1', name: LONG.meeting }, clock: { ms: 5 * MIN, rate: 1 } } }),
    null, 'window', ['.current-title']],
  ['the More menu with a long member line', ready({ running: longTicket }), more, 'window', ['.menu-who']],
  // Keys written out in words: every cap of the shortcut's row shows whole,
  // whether the member line already widens the menu or not.
  ['the More menu with a long shortcut', ready({ running: longTicket }, { shortcut: LONG_KEYS }), more, 'window', ['.menu-who'],
    { whole: ['.menu .key'] }],
  ['the More menu with a long shortcut and a short member line',
    ready({ running: longTicket, member: { name: 'Ana', workspace: 'Acme' } }, { shortcut: LONG_KEYS }), more, 'window', [],
    { whole: ['.menu .key'] }],
  ['the list of long rows', ready({ weekGuidance }), null, 'window', ['.row-title', '.row-project']],
  ['a held row explained', ready({}),
    (page) => page.locator('.row.held .go').first().click(), 'window', ['.row-title']],
  ['the guided week opened', ready({ running: longTicket, weekGuidance }),
    (page) => page.locator('button.week').click(), 'window', ['.week-project-name']],
  ['search results with long names', ready({}), (page) => searchFor(page, 'customer'), 'window', ['.row-title']],
  ['an exact search hit', ready({}), (page) => searchFor(page, 'feature/onboarding-wizard'), 'window', ['.row-title']],
  ['an activity chip asking for its project', ready({}),
    (page) => searchFor(page, 'customer').then(() => page.locator('.chips .activity', { hasText: 'onboarding' }).click()),
    'window', []],
  ['the to-do picker with the project choice open', ready({}),
    (page) => page.getByRole('button', { name: /^Time Prepare the workshop/ }).click(), 'window', ['.row-title']],
  ['every banner at once',
    ready({ running: longTicket }, {
      problem: { kind: 'signIn', text: LONG.problem },
      shortcut: { accelerator: 'CmdOrCtrl+Alt+Shift+Space', problem: 'Another program already uses Ctrl+Alt+Shift+Space, so the quick bar has no shortcut until you pick another one.' },
      update: '10.20.300-beta.4000',
    }), null, 'tall window', []],
  ['the shortcut being captured', ready({ running: longTicket }, { shortcut: LONG_KEYS }),
    (page) => more(page).then(() => page.getByRole('menuitem', { name: /Quick bar shortcut/ }).click()), 'window', []],
  ['the loading gate with a long problem and its menu open',
    snapshotOf(null, { problem: { kind: 'offline', text: LONG.problem }, update: '10.20.300-beta.4000' }), more, 'window', []],
  ['the sign-in gate with a long server name',
    snapshotOf(null, { phase: 'signedOut', server: 'https://timers.northwind-consulting-group-platform-modernisation.example:8443' }),
    null, 'window', []],
  ['the mini bar, running', ready({ running: longTicket, weekGuidance }, { mini: true }), null, 'mini', ['.mini-title']],
  ['the mini bar, paused',
    ready({ paused: { activity: { id: 'a1', name: activities[0].name }, project: { id: 'p1', name: LONG.project }, pausedAt: PAUSED_AT } }, { mini: true }),
    null, 'mini', ['.mini-title']],
  ['the mini bar with a long error', ready({ running: longTicket }, { mini: true }),
    (page) => page.getByRole('button', { name: 'Pause' }).click(), 'mini', ['.mini-title']],
  ['the mini bar, signed out', snapshotOf(null, { phase: 'signedOut', mini: true }), null, 'mini', []],
];

// The sizes each screen is shown at: the popover's default and least heights,
// and the mini bar's one; the window is always 340 wide. The two looks wear
// different fonts.
// Three long banners at once leave the least height no room for the list.
const SIZES = { window: [560, 400], 'tall window': [560], mini: [48] };
const LOOKS = [['default look', null], ['sleek look', { name: 'sleek', mode: 'dark' }]];
// Pictures to look at, not to compare: written only when asked for.
const shots = process.env.MORVA_SCREENSHOTS;
const SHOT_LOOKS = [['dark', null], ['light', { name: 'sleek', mode: 'light' }]];
const slug = (name) => name.replace(/[^a-z0-9]+/gi, '-').replace(/^-|-$/g, '').toLowerCase();

// Runs in the page: every fault of the layout, as lines of text.
function layoutFaults([mustCut, whole]) {
  const faults = [];
  const CARDS = '.menu, .row, .current, .banner, .picker, .explain, .chips, .picks, .top, .week, .week-projects, '
    + '.group-head, .fold-done, .gate, .mini, .toast, .window';
  const width = window.innerWidth;
  const height = window.innerHeight;
  const slack = 0.5;
  const inside = (r, box) => r.left >= box.left - slack && r.right <= box.right + slack
    && r.top >= box.top - slack && r.bottom <= box.bottom + slack;
  const acrossInside = (r, box) => r.left >= box.left - slack && r.right <= box.right + slack;
  const screen = { left: 0, top: 0, right: width, bottom: height };
  const nameOf = (element) => {
    const label = element.getAttribute('aria-label') || element.textContent.trim().slice(0, 48);
    return `${element.tagName.toLowerCase()}.${[...element.classList].join('.')} "${label}"`;
  };
  const shown = (element) => element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden';
  const cardOf = (element) => element.parentElement?.closest(CARDS);

  // Brings an element into view by scrolling only what scrolls up and down.
  function reveal(element) {
    const scroller = element.parentElement?.closest('.list, .gate, .menu.start');
    if (!scroller) return;
    const r = element.getBoundingClientRect();
    const box = scroller.getBoundingClientRect();
    scroller.scrollTop += (r.top + r.height / 2) - (box.top + box.height / 2);
  }

  if (document.documentElement.scrollWidth > width) faults.push(`the page is ${document.documentElement.scrollWidth} wide`);
  for (const menu of document.querySelectorAll('#app .menu')) {
    if (!inside(menu.getBoundingClientRect(), screen)) faults.push(`${nameOf(menu)} leaves the window`);
  }
  for (const control of document.querySelectorAll('#app button, #app input')) {
    if (!shown(control)) continue;
    reveal(control);
    const r = control.getBoundingClientRect();
    const name = nameOf(control);
    if (!inside(r, screen)) faults.push(`${name} leaves the window: x ${r.left}–${r.right}, y ${r.top}–${r.bottom}`);
    const card = cardOf(control);
    if (card && !inside(r, card.getBoundingClientRect())) faults.push(`${name} leaves its ${nameOf(card).split(' ')[0]}`);
    if (control.tagName === 'BUTTON' && control.scrollHeight > control.clientHeight + 1) faults.push(`${name} wraps past its height`);
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    // An open menu lies over what is below it, as it should.
    const underMenu = hit?.closest('.menu') && !control.closest('.menu');
    if (!control.contains(hit) && !underMenu) faults.push(`${name} is covered at its centre by ${hit ? nameOf(hit) : 'nothing'}`);
  }
  for (const element of document.querySelectorAll('#app *')) {
    if (!shown(element)) continue;
    const ownText = [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim() !== '');
    if (!ownText) continue;
    const style = getComputedStyle(element);
    const name = nameOf(element);
    const cutsItself = element.clientWidth > 0 && element.scrollWidth > element.clientWidth + 1;
    if (cutsItself && !(style.textOverflow === 'ellipsis' && style.overflowX === 'hidden' && style.whiteSpace === 'nowrap')) {
      faults.push(`${name} is cut without an ellipsis`);
    }
    const r = element.getBoundingClientRect();
    let clipper = element.parentElement;
    while (clipper && clipper.id !== 'app') {
      const clip = getComputedStyle(clipper);
      if (clip.overflowX !== 'visible' && !acrossInside(r, clipper.getBoundingClientRect())) break;
      clipper = clipper.parentElement;
    }
    if (clipper && clipper.id !== 'app') {
      // An inline run cut by a block that ends its line in an ellipsis is fine.
      const clip = getComputedStyle(clipper);
      const inline = style.display === 'inline';
      if (!(inline && clip.textOverflow === 'ellipsis')) faults.push(`${name} is cut by ${nameOf(clipper)}`);
      continue;
    }
    const card = cardOf(element);
    if (card && !acrossInside(r, card.getBoundingClientRect())) faults.push(`${name} sticks out of ${nameOf(card).split(' ')[0]}`);
    if (!acrossInside(r, screen)) faults.push(`${name} leaves the window`);
  }
  for (const selector of mustCut) {
    const cut = [...document.querySelectorAll(selector)].some((element) =>
      element.scrollWidth > element.clientWidth + 1 && getComputedStyle(element).textOverflow === 'ellipsis');
    if (!cut) faults.push(`no ${selector} is cut with an ellipsis`);
  }
  for (const selector of whole) {
    const shown = [...document.querySelectorAll(selector)];
    if (shown.length === 0) faults.push(`no ${selector} is shown`);
    for (const element of shown) {
      if (element.scrollWidth > element.clientWidth) faults.push(`${nameOf(element)} is cut`);
    }
  }
  return faults;
}

for (const [name, snapshot, act, screen, mustCut, { whole = [], locale } = {}] of cases) {
  test(name, async () => {
    const [firstHeight] = SIZES[screen];
    const session = await openPage(served.browser, served.server, snapshot, {
      time: T0,
      height: firstHeight,
      locale,
      answers: {
        search: { value: name.startsWith('an exact') ? exactReply : reply },
        stop: { reject: 'Morva says this timer belongs to another workspace, so it cannot be paused from here.' },
      },
    });
    const { page } = session;
    await act?.(page);
    const faults = [];
    for (const [lookName, look] of LOOKS) {
      // A new snapshot re-renders with the page's state (open menus, search) kept.
      await page.evaluate((next) => window.__mock.emit(next), { ...snapshot, look });
      for (const height of SIZES[screen]) {
        await page.setViewportSize({ width: 340, height });
        await page.evaluate(() => document.fonts.ready);
        faults.push(...(await page.evaluate(layoutFaults, [mustCut, whole])).map((fault) => `${lookName}, ${height} high: ${fault}`));
      }
    }
    if (shots) {
      mkdirSync(shots, { recursive: true });
      await page.setViewportSize({ width: 340, height: SIZES[screen].at(-1) });
      for (const [scheme, look] of SHOT_LOOKS) {
        await page.evaluate((next) => window.__mock.emit(next), { ...snapshot, look });
        await page.evaluate(() => document.fonts.ready);
        // The list as the test left it scrolled, except that an open picker shows.
        await page.evaluate(() => {
          const list = document.querySelector('.list');
          const picker = document.querySelector('.list .picker');
          if (list) list.scrollTop = picker ? picker.offsetTop - list.offsetTop - 60 : 0;
        });
        await page.screenshot({ path: join(shots, `long-${slug(name)}-${scheme}.png`) });
      }
    }
    assert.deepEqual(faults, []);
    assert.deepEqual(session.problems, []);
    await session.context.close();
  });
}

// [name, snapshot, the window's height, the marked part, the controls in it
// that keep their presses]
const dragParts = [
  ['the mini bar', ready({ running: longTicket, weekGuidance }, { mini: true }), 48, '.mini', 'button'],
  ['the timer window\'s header', ready({ running: longTicket }), 560, '.top', 'button, .search-box, .menu-anchor'],
  ['the sign-in gate\'s header', snapshotOf(null, { phase: 'signedOut' }), 560, '.top', 'button, .menu-anchor'],
  ['the current timer\'s face', ready({ running: longTicket }), 560, '.current .face', null],
];

for (const [name, snapshot, height, part, controls] of dragParts) {
  test(`${name} drags the window from everywhere but its controls`, async () => {
    const session = await openPage(served.browser, served.server, snapshot, { time: T0, height });
    const { page } = session;
    await page.evaluate(() => document.fonts.ready);
    // The shell starts a drag only when the pressed element itself carries the mark.
    const { points, missed } = await page.evaluate(([part, controls]) => {
      const out = new Set();
      let points = 0;
      const box = document.querySelector(part).getBoundingClientRect();
      for (let y = box.top + 1; y < box.bottom - 0.5; y += 2) {
        for (let x = box.left + 1; x < box.right - 0.5; x += 1) {
          const hit = document.elementFromPoint(x, y);
          // Outside the card's rounded corners the window is see-through.
          if (!hit?.closest(part) || (controls && hit.closest(controls))) continue;
          points += 1;
          if (!hit.hasAttribute('data-drag-region')) out.add(`${hit.tagName.toLowerCase()}.${[...hit.classList].join('.')}`);
        }
      }
      return { points, missed: [...out] };
    }, [part, controls]);
    assert.ok(points > 0, `nothing of ${part} to press`);
    assert.deepEqual(missed, []);
    assert.deepEqual(session.problems, []);
    await session.context.close();
  });
}
