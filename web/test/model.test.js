import { describe, expect, test, vi } from 'vitest';
import { buildWindowModel, matches, parseBox } from '../src/popover/model.js';
import { MIN, T0, fixed, runningTicket, snapshotOf, ticking, viewOf } from './fixtures.js';

const model = (view, { now = T0, text = '', reply = null } = {}) =>
  buildWindowModel(snapshotOf(view), now, text, reply);
const group = (m, key) => m.groups.find((g) => g.key === key);
const rowOf = (m, key) => m.groups.flatMap((g) => g.rows).find((r) => r.key === key);
const keys = (g) => g?.rows.map((r) => r.key);

describe('parseBox', () => {
  test.each([
    ['/TODO buy milk', { kind: 'todo', text: 'buy milk' }],
    ['  /note  line one\nline two ', { kind: 'note', text: 'line one\nline two' }],
    ['/todo', { kind: 'todo', text: '' }],
    ['/todo\n', { kind: 'todo', text: '' }],
    ['/todos', { kind: 'find', query: '/todos' }],
    ['dos-14', { kind: 'find', query: 'dos-14' }],
  ])('%j', (text, box) => expect(parseBox(text)).toEqual(box));
});

test.each([
  ['dos-14', ['Fix', 'DOS-142'], true],
  ['  ', ['anything'], true],
  ['atlas', [undefined, 'ATLAS'], true],
  ['zzz', ['Fix', undefined], false],
])('matches(%j, %j) = %s', (query, texts, result) => expect(matches(query, ...texts)).toBe(result));

describe('the day', () => {
  test('no view gives no model', () => {
    expect(buildWindowModel(snapshotOf(null), T0, '', null)).toBeNull();
  });

  test('groups today, the done fold and earlier this week in order', () => {
    const m = model(viewOf({
      plan: [...viewOf().plan, { kind: 'todo', id: 'd2', title: 'Done one', done: true, personal: true }],
    }));
    expect(m.groups.map((g) => [g.key, g.label, g.sum])).toEqual([
      ['today', 'Today', '2:00'],
      ['done', undefined, '2 done today'],
      ['earlier', 'Earlier this week', '8:00'],
    ]);
    expect(keys(group(m, 'today'))).toEqual(['ticket:t1', 'todo:d1']);
    expect(keys(group(m, 'done'))).toEqual(['meeting:m1', 'todo:d2']);
    expect(rowOf(m, 'ticket:t2').when).toBe('Mon');
  });

  test('a done to-do that runs stays in Today with its pause button', () => {
    const m = model(viewOf({
      running: { todo: { id: 'd1', name: 'Write notes' }, clock: ticking(0) },
      plan: [{ ...viewOf().plan[1], done: true }],
    }));
    expect(keys(group(m, 'today'))).toContain('todo:d1');
    expect(rowOf(m, 'todo:d1').action).toEqual({ kind: 'pause' });
  });

  test.each([
    ['an ended meeting', '2024-03-05T09:00:00Z', '2024-03-05T09:30:00Z', false, 'Ended', true, true],
    ['a wrapped one', '2024-03-05T11:00:00Z', '2024-03-05T11:30:00Z', true, 'Ended', true, false],
    ['one in 90 seconds', '2024-03-05T10:01:30Z', '2024-03-05T11:00:00Z', false, 'in 2m', false, true],
    ['one in 60 minutes', '2024-03-05T11:00:00Z', '2024-03-05T11:30:00Z', false, 'in 1h', false, true],
    ['one in 61 minutes', '2024-03-05T11:01:00Z', '2024-03-05T11:30:00Z', false, undefined, false, true],
    ['one under way', '2024-03-05T09:50:00Z', '2024-03-05T10:30:00Z', false, 'Now', false, true],
  ])('%s', (_, startsAt, endsAt, wrapped, when, done, startable) => {
    const r = rowOf(model(viewOf({ meetings: [{ id: 'm/1', title: 'Sync', startsAt, endsAt, wrapped }] })), 'meeting:m/1');
    expect([r.when, r.done, Boolean(r.action)]).toEqual([when, done, startable]);
    expect(r.open).toEqual({ kind: 'page', path: '/meetings/m%2F1' });
  });

  test('a week ticket worked today and planned is listed once, from the plan', () => {
    const week = { ...viewOf().weekTickets[0], id: 't1', lastDay: '2024-03-05', paused: true };
    const m = model(viewOf({ weekTickets: [week] }));
    expect(m.groups.flatMap((g) => g.rows).filter((r) => r.key === 'ticket:t1')).toHaveLength(1);
    expect(rowOf(m, 'ticket:t1').held).toBe(true);
  });

  test('a recent activity under a minute is left out unless it runs', () => {
    const recent = [{ activity: { id: 'a1', name: 'Design' }, project: null, todayMs: 59_000 }];
    expect(rowOf(model(viewOf({ recentActivities: recent })), 'activity:a1|')).toBeUndefined();
    const r = rowOf(model(viewOf({ recentActivities: recent, running: { activity: { id: 'a1', name: 'Design' }, clock: ticking(MIN) } }),
      { now: T0 + 5000 }), 'activity:a1|');
    expect([r.live, r.time]).toEqual([true, '0:01:05']);
  });

  test('with running and paused items, the paused one offers no resume', () => {
    const m = model(viewOf({
      running: runningTicket,
      paused: { todo: { id: 'd1', name: 'Write notes' }, pausedAt: '2024-03-05T09:00:00Z' },
    }));
    expect(m.current.kind).toBe('running');
    expect(rowOf(m, 'todo:d1').action).toEqual({ kind: 'start', target: { todoId: 'd1' } });
    expect(rowOf(m, 'ticket:t1').action).toEqual({ kind: 'pause' });
  });

  test('a ticket of a paused project explains instead of starting', () => {
    const week = { ...viewOf().weekTickets[0], project: { name: 'Beacon' }, paused: true };
    const r = rowOf(model(viewOf({ weekTickets: [week] })), 'ticket:t2');
    expect(r.held).toBe(true);
    expect(r.label).toBe('Beacon is paused: it reached its monthly budget, so timers on it are stopped. Talk to Bo, the project lead, before doing more.');
  });

  test('a to-do whose activity needs a project asks first', () => {
    const todo = { kind: 'todo', id: 'd3', title: 'Dig', done: false, activity: { id: 'a3', name: 'Research' }, todayMs: 0 };
    const m = model(viewOf({ plan: [todo] }));
    const r = rowOf(m, 'todo:d3');
    expect(r.action).toEqual({ kind: 'ask', todoId: 'd3' });
    expect(r.label).toBe('Time Dig: say where its time goes first');
    expect(m.todoTimes.get('d3')).toEqual({ chosen: { kind: 'activity', activityId: 'a3', projectId: null }, ready: false });
  });

  test('a status colour that is not #rrggbb paints nothing', () => {
    const plan = [{ ...viewOf().plan[0], status: { name: 'Odd', color: 'red;background:url(x)', role: 'x' } }];
    const m = model(viewOf({ plan, running: { ...runningTicket, ticket: { ...runningTicket.ticket, status: plan[0].status } } }));
    expect(rowOf(m, 'ticket:t1').dot).toBeUndefined();
    expect(m.current.status).toMatchObject({ name: 'Odd', text: undefined, fill: undefined, ink: undefined });
  });
});

describe('search', () => {
  const words = (tickets) => ({ query: 'dos-14', reply: { read: 'words', exact: null, tickets } });

  test('own rows match on key; the reply adds other projects without repeats', () => {
    const other = { id: 't9', name: 'Elsewhere DOS-149', key: 'DOS-149', project: { name: 'Comet' } };
    const m = model(viewOf(), { text: ' dos-14 ', reply: words([{ ...viewOf().weekTickets[0], id: 't1' }, other]) });
    expect(m.groups.map((g) => [g.key, g.sum])).toEqual([['mine', '1'], ['all', '1']]);
    expect(rowOf(m, 'ticket:t1').ticketKey).toBe('DOS-142');
    expect(m.hint).toMatch(/^Searching tickets and to-dos/);
  });

  test('before the reply nothing matches quietly; after it, "Nothing matches"', () => {
    expect(model(viewOf(), { text: 'zzz' }).groups).toEqual([]);
    expect(model(viewOf(), { text: 'zzz' }).hint).toBe("Searching every project you're on…");
    const m = model(viewOf(), { text: 'zzz', reply: { query: 'zzz', reply: { read: 'words', exact: null, tickets: [] } } });
    expect(m.groups.map((g) => g.label)).toEqual(['Nothing matches']);
  });

  test('a reply for another query does not count', () => {
    const m = model(viewOf(), { text: 'zzz', reply: { query: 'zz', reply: { read: 'words', exact: null, tickets: [] } } });
    expect(m.groups).toEqual([]);
  });

  test.each([
    ['github', { id: 't5', name: 'Found', key: 'X-1' }, 'From the GitHub link', 'found', 1],
    ['branch', null, 'No quest for that branch name', 'plain', 0],
    ['tea-leaves', null, 'No quest for that reference', 'plain', 0],
  ])('a %s reference', (read, exact, label, tone, rows) => {
    const m = model(viewOf({ game: true }), { text: 'x', reply: { query: 'x', reply: { read, exact, tickets: [] } } });
    expect(m.groups).toHaveLength(1);
    expect(m.groups[0]).toMatchObject({ key: 'exact', label, tone, sum: '' });
    expect(m.groups[0].rows).toHaveLength(rows);
  });

  test('chips by rule', () => {
    const m = model(viewOf(), { text: 's' });
    expect(m.activities.map((c) => [c.id, c.label, c.start])).toEqual([
      ['a1', 'Time Design: pick a project, or none', undefined],
      ['a2', 'Time Support', { activityId: 'a2' }],
      ['a3', 'Time Research: pick its project', undefined],
    ]);
    expect(group(m, 'activities').sum).toBe('4');
  });
});

describe('the current timer', () => {
  test.each([
    ['idle', {}, { kind: 'idle', title: 'Not timing', sub: 'Press ▶ on anything below, or search above' }],
    ['a running ticket', { running: runningTicket },
      { kind: 'running', on: 'ticket', title: 'Fix login', sub: 'DOS-142 · Atlas', clock: '0:05:00', tag: undefined,
        stopLabel: 'Stop Fix login', clockTitle: 'Your total on this ticket' }],
    ['a paused ticket', { paused: { ticket: { id: 't1', name: 'Fix login' }, pausedAt: 'garbage' } },
      { kind: 'paused', title: 'Fix login', sub: 'Paused', clock: '1:30:00' }],
    ['a meeting without a name', { running: { meeting: { id: 'mx' }, clock: ticking(0) } },
      { on: 'meeting', title: 'Meeting', sub: '', tag: 'Meeting' }],
    ['personal time', { running: { personal: true, clock: ticking(0) } },
      { on: 'personal', title: 'Personal time', stopLabel: 'Stop personal time', tag: 'Personal' }],
    ['a bare activity', { running: { activity: { id: 'a1', name: 'Design' }, clock: ticking(0) } },
      { on: 'activity', title: 'Design', sub: 'No project', tag: 'Design' }],
    ['an item naming nothing', { running: { clock: ticking(0) } }, { on: 'ticket', title: 'Timer', sub: '', open: undefined }],
  ])('%s', (_, extra, current) => expect(model(viewOf(extra)).current).toMatchObject(current));

  test('a running ticket offers every other status of its list, in order', () => {
    expect(model(viewOf({ running: runningTicket })).current.status.menu).toEqual(['To do', 'Done']);
  });

  test('a running to-do not yet done can be ticked off', () => {
    const m = model(viewOf({ running: { todo: { id: 'd1', name: 'Write notes' }, clock: ticking(0) } }));
    expect(m.current.todo).toEqual({ id: 'd1', title: 'Write notes' });
  });
});

test('a meeting row reads right when the engine puts a narrow no-break space before AM', () => {
  const original = Date.prototype.toLocaleTimeString;
  const spy = vi.spyOn(Date.prototype, 'toLocaleTimeString').mockImplementation(function format(locales, options) {
    return original.call(this, 'en-US', options).replace(/ (?=[AP]M$)/, '\u202f');
  });
  try {
    const meetings = [{ id: 'm2', title: 'Planning', startsAt: '2024-03-05T10:20:00Z', endsAt: '2024-03-05T11:00:00Z' }];
    expect(rowOf(model(viewOf({ meetings })), 'meeting:m2').lead).toBe('10:20 – 11:00\u202fAM');
  } finally {
    spy.mockRestore();
  }
});
