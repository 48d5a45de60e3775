// The middle of the timer window, built from the model at every render: the
// current timer card, the week block and the list with its groups, rows,
// explanations and pickers. `p` is the page: its state, the busy gate, the
// actions and the registry of live texts.
import { h, i, m, s } from '../tokens.js';
import { portraitOf } from './look.js';

const hidden = { 'aria-hidden': 'true' };
const dot = () => h('span', hidden, '·');

export function iconButton(name, label, { title, className, disabled, onClick, attributes } = {}) {
  return h('button', {
    type: 'button',
    class: className ? `icon-button ${className}` : 'icon-button',
    'aria-label': label,
    title: title ?? label,
    disabled: Boolean(disabled),
    onClick,
    ...attributes,
  }, i(name));
}

export function face(name, state) {
  const portrait = name ? portraitOf(name) : undefined;
  return h('span', { class: `face ${state}${portrait ? '' : ' plain'}`, 'aria-hidden': 'true', 'data-drag-region': true },
    h('img', { src: portrait ?? m, alt: '', 'data-drag-region': true }));
}

export function bar(fill, pace, over) {
  const track = h('span', { class: over ? 'bar over' : 'bar', 'aria-hidden': 'true' },
    s(h('span', { class: 'bar-fill' }), '--fraction', fill));
  if (pace !== undefined) {
    track.append(s(h('span', { class: 'bar-pace', title: 'Pace: where an even week would be by now' }), '--fraction', pace));
  }
  return track;
}

function statusChip(p, status) {
  const colored = status.text ? ' colored' : '';
  const paint = (element) => {
    if (status.text && status.fill && status.ink) {
      s(element, '--status-text', status.text);
      s(element, '--status-fill', status.fill);
      s(element, '--status-ink', status.ink);
    }
    return element;
  };
  if (!status.menu || status.menu.length === 0) {
    return paint(h('span', { class: `status${colored}`, title: `Status: ${status.name}` }, h('span', {}, status.name)));
  }
  const open = p.state.statusMenuOpen;
  const anchor = h('span', { class: 'menu-anchor status-anchor' }, paint(h('button', {
    type: 'button',
    class: `status${colored}`,
    disabled: p.busy(),
    'aria-haspopup': 'menu',
    'aria-expanded': String(open),
    'aria-label': `Status: ${status.name}. Move it`,
    title: 'Move it',
    onClick: () => p.change(() => {
      p.state.statusMenuOpen = !p.state.statusMenuOpen;
      p.state.menuOpen = false;
    }),
  }, h('span', {}, status.name), i('down'))));
  if (open) {
    anchor.append(h('div', { class: 'menu down start', role: 'menu', 'aria-label': 'Move to' },
      ...status.menu.map((name) => h('button', {
        type: 'button', role: 'menuitem', onClick: () => p.moveTicket(status.ticketId, name),
      }, name))));
  }
  return anchor;
}

export function currentCard(p, model) {
  const current = model.current;
  if (current.kind === 'idle') {
    return h('section', { class: 'current idle', 'aria-label': 'No timer running' },
      face(model.face, 'idle'),
      h('div', { class: 'current-text' },
        h('span', { class: 'current-title' }, current.title),
        h('span', { class: 'current-sub' }, current.sub)));
  }
  const running = current.kind === 'running';
  const busy = p.busy();
  const first = h('div', { class: 'current-line' }, h('span', { class: 'current-title', title: current.title }, current.title));
  if (current.clock !== undefined) {
    first.append(p.live('clock', h('span', { class: 'current-clock', title: current.clockTitle }, current.clock)));
  }
  const second = h('div', { class: 'current-line' });
  if (current.status) second.append(statusChip(p, current.status));
  if (current.tag) {
    const meeting = current.on === 'meeting';
    second.append(h('span', { class: meeting ? 'tag meeting' : 'tag', title: current.tag },
      meeting ? i('calendar') : null, h('span', {}, current.tag)));
  }
  second.append(h('span', { class: 'current-sub', title: current.sub }, current.sub));
  if (current.todo) {
    const todo = current.todo;
    second.append(iconButton('check', `Tick off ${todo.title}`, {
      onClick: () => p.act(() => p.invoke('mark_done', { id: todo.id, done: true })),
    }));
  }
  if (running) {
    second.append(iconButton('pause', 'Pause', { disabled: busy, onClick: () => p.stopTimer(true) }));
  } else {
    second.append(h('button', {
      type: 'button', class: 'resume', disabled: busy, 'aria-label': current.resumeLabel,
      onClick: () => p.startTimer({ resume: true }, 'resume'),
    }, i('play'), 'Resume'));
  }
  second.append(iconButton('stop', current.stopLabel, { className: 'stop', disabled: busy, onClick: () => p.stopTimer(false) }));
  if (current.open) {
    second.append(iconButton('open', current.openLabel, { className: 'open', onClick: () => p.openTarget(current.open) }));
  }
  return h('section', { class: `current ${current.kind}`, 'aria-label': running ? 'Running timer' : 'Paused timer' },
    face(model.face, current.kind),
    h('div', { class: 'current-text' }, first, second));
}

export function weekBlock(p, week) {
  const guided = week.guided !== undefined;
  const over = week.tone === 'over';
  const head = h('span', { class: 'week-head' },
    h('span', { class: 'week-label' }, 'This week'),
    p.live('week', h('span', { class: over ? 'week-text over' : 'week-text' }, week.text)),
    guided ? h('span', { class: 'week-guided' }, `/ ${week.guided}`) : null,
    h('span', { class: 'spacer' }),
    p.live('week-note', h('span', { class: `week-note ${week.tone}` }, week.note)),
    guided ? i('down') : null);
  if (!guided) return [h('div', { class: 'week', 'aria-label': `This week: ${week.text}` }, head)];
  const open = p.state.weekOpen;
  const block = h('button', {
    type: 'button',
    class: open ? 'week open' : 'week',
    'aria-expanded': String(open),
    'aria-label': `This week: ${week.text} of ${week.guided} guided. ${week.note}`,
    onClick: () => p.change(() => { p.state.weekOpen = !p.state.weekOpen; }),
  }, head, bar(week.fill, week.pace, over));
  if (!open) return [block];
  const projects = h('div', { class: 'week-projects' },
    ...week.projects.map((project) => h('div', { class: 'week-project' },
      h('span', { class: 'week-project-head' },
        h('span', { class: 'week-project-name' }, project.name),
        h('span', { class: `week-note ${project.tone}` }, project.note),
        h('span', { class: 'spacer' }),
        h('span', { class: 'week-project-text' }, project.text)),
      bar(project.fill, week.pace, project.tone === 'over'))),
    week.footnote ? h('p', { class: 'fine' }, week.footnote) : null);
  return [block, projects];
}

function rowElement(p, row) {
  const classes = ['row', ...['current', 'exact', 'done', 'held'].filter((flag) => row[flag])].join(' ');
  const sub = h('span', { class: 'row-sub' });
  if (row.ticketKey) sub.append(h('span', { class: 'row-key' }, row.ticketKey), dot());
  if (row.kind === 'meeting') sub.append(i('calendar'));
  if (row.kind === 'todo') sub.append(h('span', { class: 'todo-mark', 'aria-hidden': 'true' }));
  if (row.kind === 'ticket') {
    sub.append(s(h('span', { class: row.dot ? 'dot colored' : 'dot', 'aria-hidden': 'true' }), '--dot', row.dot ?? ''));
  }
  sub.append(h('span', { class: 'row-lead' }, row.lead));
  if (row.project) sub.append(dot(), h('span', { class: 'row-project' }, row.project));
  if (row.time) {
    sub.append(dot(), row.live
      ? p.live(`row:${row.key}`, h('span', { class: 'row-time live' }, row.time))
      : h('span', { class: 'row-time' }, row.time));
  }
  if (row.when) sub.append(dot(), h('span', { class: row.soon ? 'row-when soon' : 'row-when' }, row.when));
  const go = h('button', {
    type: 'button',
    class: row.now ? 'go on' : 'go',
    'aria-label': row.label,
    title: row.held ? row.label : row.startTitle,
    disabled: p.busy() || !row.action,
    'aria-expanded': row.held ? String(p.state.explainedKey === row.key) : undefined,
    onClick: () => p.rowAction(row),
  }, i(row.now ? 'pause' : row.held ? 'lock' : 'play'));
  const open = row.open
    ? iconButton('open', row.openLabel, { className: 'open', onClick: () => p.openTarget(row.open) })
    : h('span', { class: 'open-space', 'aria-hidden': 'true' });
  return h('div', { class: classes },
    h('div', { class: 'row-text' }, h('span', { class: 'row-title', title: row.title }, row.title), sub),
    go, open);
}

function todoIdOf(row) {
  if (row.action?.kind === 'ask') return row.action.todoId;
  return row.kind === 'todo' ? row.key.slice('todo:'.length) : undefined;
}

// The project choice of an activity, shared by the to-do picker and the chips.
function projectPicks(p, model, activity, choose) {
  const busy = p.busy();
  const question = activity.rule === 'needed'
    ? `Which project is this ${activity.name} on?` : `Is this ${activity.name} on a project?`;
  const picks = h('div', { class: 'picks' });
  if (activity.rule === 'optional') {
    picks.append(h('button', { type: 'button', class: 'secondary', disabled: busy, onClick: () => choose(null) }, 'No project'));
  }
  for (const project of model.picker) {
    picks.append(h('button', {
      type: 'button', class: project.paused ? 'secondary held' : 'secondary', title: project.label, disabled: busy,
      onClick: () => (project.paused ? p.say({ tone: 'error', text: project.label }) : choose(project.id)),
    }, project.paused ? i('lock') : null, h('span', {}, project.name)));
  }
  return [h('p', {}, question), picks];
}

function todoPicker(p, model, row, todoId) {
  const picker = p.state.todoPicker;
  const chosen = model.todoTimes.get(todoId)?.chosen;
  const busy = p.busy();
  const set = (timeFor) => p.setTodoTime(todoId, row.title, timeFor);
  const chips = h('div', { class: 'chips' }, ...model.kinds.map((kind) => {
    const isChosen = chosen?.kind === 'activity' && chosen.activityId === kind.id;
    const isOpen = picker.activityId === kind.id;
    return h('button', {
      type: 'button',
      class: ['activity', isChosen ? 'on' : '', isOpen ? 'open' : ''].filter(Boolean).join(' '),
      title: kind.name,
      disabled: busy,
      'aria-expanded': kind.rule === 'none' ? undefined : String(isOpen),
      onClick: () => (kind.rule === 'none'
        ? set({ kind: 'activity', activityId: kind.id, projectId: null })
        : p.change(() => { p.state.todoPicker = { ...picker, activityId: isOpen ? null : kind.id }; })),
    }, h('span', {}, kind.name));
  }));
  const element = h('div', {
    class: 'explain picker', role: 'group', 'aria-label': `Where the time on ${row.title} goes`,
  }, h('p', {}, "Where does this to-do's time go? Pick one, and it starts."), chips);
  const open = model.kinds.find((kind) => kind.id === picker.activityId && kind.rule !== 'none');
  if (open) {
    element.append(...projectPicks(p, model, open,
      (projectId) => set({ kind: 'activity', activityId: open.id, projectId })));
  }
  element.append(
    h('div', { class: 'picks' },
      h('button', {
        type: 'button', class: chosen?.kind === 'personal' ? 'secondary on' : 'secondary', disabled: busy,
        title: 'Only for your day: not paid, not billed, not on your timesheet',
        onClick: () => set({ kind: 'personal' }),
      }, 'Personal'),
      chosen ? h('button', { type: 'button', class: 'ghost', disabled: busy, onClick: () => set(null) }, "Don't track it") : null),
    h('p', { class: 'fine' }, "Unless it's personal, the to-do's name goes on your timesheet with its time."));
  return element;
}

function rowRun(p, model, row) {
  const element = rowElement(p, row);
  const todoId = todoIdOf(row);
  if (todoId !== undefined && p.state.todoPicker?.id === todoId) {
    return [h('div', { class: 'picking' }, element, todoPicker(p, model, row, todoId))];
  }
  if (p.state.explainedKey === row.key) {
    return [h('div', { class: 'explained' }, element,
      h('div', { class: 'explain', role: 'status' },
        h('p', {}, row.label),
        h('button', { type: 'button', class: 'secondary', onClick: () => p.openLink(p.appLink()) }, 'Open Morva')))];
  }
  return [element];
}

function activityChips(p, model) {
  const busy = p.busy();
  const out = [h('div', { class: 'chips' }, ...model.activities.map((chip) => {
    const open = p.state.explainedKey === chip.key;
    return h('button', {
      type: 'button',
      class: ['activity', chip.now ? 'on' : '', open ? 'open' : ''].filter(Boolean).join(' '),
      title: chip.label,
      disabled: busy || chip.now,
      'aria-expanded': chip.start ? undefined : String(open),
      onClick: () => p.chipAction(chip),
    }, h('span', {}, chip.name));
  }))];
  const explained = model.activities.find((chip) => !chip.start && p.state.explainedKey === chip.key);
  if (explained) {
    out.push(h('div', { class: 'explain picker', role: 'group', 'aria-label': `${explained.name}: which project?` },
      ...projectPicks(p, model, explained,
        (projectId) => p.startTimer({ activityId: explained.id, projectId }, 'start'))));
  }
  return out;
}

export function groupRuns(p, model) {
  const out = [];
  for (const group of model.groups) {
    if (group.label === undefined) {
      const open = p.state.doneOpen;
      out.push(h('button', {
        type: 'button', class: open ? 'fold-done open' : 'fold-done', 'aria-expanded': String(open),
        onClick: () => p.change(() => { p.state.doneOpen = !p.state.doneOpen; }),
      }, i('check'), group.sum, i('down')));
      if (open) group.rows.forEach((row) => out.push(...rowRun(p, model, row)));
      continue;
    }
    out.push(h('div', { class: `group-head ${group.tone}` },
      h('h2', {}, group.label),
      h('span', { class: 'spacer' }),
      group.sum ? p.live(`sum:${group.key}`, h('span', { class: 'group-sum' }, group.sum)) : null));
    group.rows.forEach((row) => out.push(...rowRun(p, model, row)));
    if (group.key === 'activities') out.push(...activityChips(p, model));
  }
  return out;
}
