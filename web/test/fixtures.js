// A day as the service describes it, for the page's tests; each test changes
// what it is about.
export const AS_OF = '2024-03-05T10:00:00Z';
export const T0 = Date.parse(AS_OF);
export const MIN = 60_000;

export const fixed = (ms) => ({ ms, rate: 0 });
export const ticking = (ms) => ({ ms, rate: 1 });

export function viewOf(extra = {}) {
  return {
    asOf: AS_OF,
    running: null,
    paused: null,
    game: false,
    projects: [
      { id: 'p1', name: 'Atlas', paused: false, lead: 'Ada', held: false },
      { id: 'p2', name: 'Beacon', paused: true, lead: 'Bo', held: false },
    ],
    pauseNotice: 'budget',
    day: '2024-03-05',
    plan: [
      { kind: 'quest', id: 't1', title: 'Fix login', key: 'DOS-142', url: 'https://morva.test/t/1',
        status: { name: 'In progress', color: '#3366cc', role: 'active' }, project: { name: 'Atlas' }, totalMs: 90 * MIN },
      { kind: 'todo', id: 'd1', title: 'Write notes', done: false, personal: false, activity: { id: 'a1', name: 'Design' },
        project: { id: 'p1', name: 'Atlas' }, todayMs: 0 },
    ],
    meetings: [
      { id: 'm1', title: 'Standup', startsAt: '2024-03-05T09:00:00Z', endsAt: '2024-03-05T09:15:00Z', wrapped: false, totalMs: 0 },
    ],
    weekTickets: [
      { id: 't2', name: 'Old bug', key: 'DOS-7', url: 'https://morva.test/t/2', status: { name: 'Review', color: '#aa8800', role: 'review' },
        project: { name: 'Atlas' }, list: 'Sprint', paused: false, held: false, totalMs: 30 * MIN, lastDay: '2024-03-04' },
    ],
    activities: [
      { id: 'a1', name: 'Design', rule: 'optional' },
      { id: 'a2', name: 'Support', rule: 'none' },
      { id: 'a3', name: 'Research', rule: 'needed' },
    ],
    recentActivities: [],
    personal: { today: fixed(0) },
    today: fixed(2 * 60 * MIN),
    week: fixed(10 * 60 * MIN),
    weekGuidance: null,
    links: { timesheet: 'https://morva.test/timesheet', app: 'https://morva.test/app' },
    member: { name: 'Ana', workspace: 'Acme' },
    windowLook: null,
    ...extra,
  };
}

export function snapshotOf(view = viewOf(), extra = {}) {
  return {
    phase: 'ready',
    view,
    receivedAt: T0,
    problem: null,
    server: 'https://morva.test',
    autostart: false,
    notifications: true,
    pinned: false,
    mini: false,
    look: null,
    version: '0.4.0',
    platform: 'macos',
    update: null,
    shortcut: { accelerator: 'Alt+Space', problem: null },
    ...extra,
  };
}

export const runningTicket = {
  ticket: { id: 't1', name: 'Fix login', key: 'DOS-142', url: 'https://morva.test/t/1',
    status: { name: 'In progress', color: '#3366cc', role: 'active' },
    statuses: [{ name: 'To do' }, { name: 'In progress' }, { name: 'Done' }] },
  project: { id: 'p1', name: 'Atlas' },
  clock: ticking(5 * MIN),
};
