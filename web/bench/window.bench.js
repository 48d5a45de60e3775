// How long the timer window takes to model and to draw: a day of 60 rows
// with a search, and one render of the whole window in happy-dom.
//   cd web && npx vitest bench --run
import { bench, describe } from 'vitest';
import { buildWindowModel } from '../src/popover/model.js';
import { createPage } from '../src/popover/page.js';
import { MIN, T0, runningTicket, snapshotOf, viewOf } from '../test/fixtures.js';

function busyDay() {
  const plan = [];
  for (let k = 0; k < 30; k++) {
    plan.push({ kind: 'quest', id: `q${k}`, title: `Quest ${k} about the login page`, key: `DOS-${100 + k}`,
      url: `https://morva.test/t/${k}`, status: { name: 'In progress', color: '#3366cc', role: 'active' },
      project: { name: k % 2 ? 'Atlas' : 'Beacon' }, totalMs: k * 7 * MIN });
  }
  for (let k = 0; k < 20; k++) {
    plan.push({ kind: 'todo', id: `d${k}`, title: `To-do ${k}`, done: k % 5 === 0, activity: { id: 'a1', name: 'Design' },
      project: { id: 'p1', name: 'Atlas' }, todayMs: k * MIN });
  }
  const meetings = [];
  for (let k = 0; k < 10; k++) {
    const start = T0 + (k - 3) * 30 * MIN;
    meetings.push({ id: `m${k}`, title: `Meeting ${k}`, startsAt: new Date(start).toISOString(),
      endsAt: new Date(start + 25 * MIN).toISOString(), wrapped: false, totalMs: 0 });
  }
  return snapshotOf(viewOf({ plan, meetings, running: runningTicket }));
}

const day = busyDay();
const reply = {
  query: 'login',
  reply: { read: 'words', exact: null, tickets: Array.from({ length: 10 }, (_, k) => ({ id: `o${k}`, name: `Other login ${k}`, key: `OT-${k}` })) },
};

describe('timer window', () => {
  bench('buildWindowModel, 60 rows, searching', () => {
    buildWindowModel(day, T0 + 5000, 'login', reply);
  });

  document.body.replaceChildren(Object.assign(document.createElement('div'), { id: 'app' }));
  window.matchMedia = () => ({ matches: false, addEventListener() {} });
  const page = createPage({ invoke: () => Promise.resolve(null), listen: () => Promise.resolve(() => {}) });
  page.state.pageSnapshot = day;
  bench('one render of the timer window (happy-dom), 60 rows', () => {
    page.render();
  });
});
