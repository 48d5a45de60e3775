// The timer window as data: the current timer, the week, the rows and
// groups of the day or of a search, computed afresh from the snapshot, the
// present time, the search text and the search reply. Pure, so the tick can
// recompute it every second and keep only the live texts.
import {
  formatClockTime, formatElapsed, formatHoursMinutes, formatRange, formatShort, inkFor, liftStatusColour, parseTime,
  pausedText, serverClock, weekdayOf, weekSummary,
} from './format.js';

const MINUTE = 60_000;
const HOUR = 3_600_000;
const DONE_ROLES = new Set(['done', 'shipping', 'live', 'closed']);
const HEX = /^#[0-9a-fA-F]{6}$/;

const isObject = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);
const objectOr = (value) => (isObject(value) ? value : undefined);
const listOf = (value) => (Array.isArray(value) ? value.filter(isObject) : []);
// Service texts: only texts count; anything else is missing.
const textOf = (value) => (typeof value === 'string' ? value : undefined);
const filled = (value) => (typeof value === 'string' && value !== '' ? value : undefined);
const numberOr = (value, fallback) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);
const idOf = (value) => textOf(value?.id);
const sameId = (a, b) => (a ?? null) === (b ?? null);

export const EMPTY_REPLY = Object.freeze({ read: 'words', exact: null, tickets: [] });

// A colour the service gives is used only in the one form the styles expect.
export const validColour = (value) => (typeof value === 'string' && HEX.test(value) ? value : undefined);

const BOX = /^\s*\/(todo|note)(?:$|\s([\s\S]*)$)/i;

export function parseBox(text) {
  const given = typeof text === 'string' ? text : '';
  const match = BOX.exec(given);
  if (!match) return { kind: 'find', query: given };
  return { kind: match[1].toLowerCase(), text: (match[2] ?? '').trim() };
}

// The query of a find text, trimmed; empty for "/todo" and "/note".
export function queryOf(text) {
  const box = parseBox(text);
  return box.kind === 'find' ? box.query.trim() : '';
}

export function matches(query, ...texts) {
  const wanted = (typeof query === 'string' ? query : '').trim().toLowerCase();
  if (wanted === '') return true;
  return texts.some((text) => typeof text === 'string' && text.toLowerCase().includes(wanted));
}

export function ticketStatus(ticketId, status, statuses) {
  const name = textOf(status?.name);
  if (name === undefined) return undefined;
  const colour = validColour(status.color);
  return {
    ticketId,
    name,
    text: colour && liftStatusColour(colour),
    fill: colour,
    ink: colour && inkFor(colour),
    menu: Array.isArray(statuses)
      ? listOf(statuses).map((entry) => textOf(entry.name)).filter((other) => other !== undefined && other !== name)
      : undefined,
  };
}

const READINGS = { morva: 'Morva link', clickup: 'ClickUp link', github: 'GitHub link', key: 'key', branch: 'branch name' };

// Everything the row builders share for one model.
function contextOf(snapshot, now, searchText, searchReply) {
  const view = snapshot.view;
  const clock = serverClock(view, numberOr(snapshot.receivedAt, now));
  const read = (value) => clock.read(value, now);
  const running = objectOr(view.running) ?? null;
  const paused = objectOr(view.paused) ?? null;
  const item = view.game === true ? 'quest' : 'ticket';
  const projects = listOf(view.projects);
  const plan = listOf(view.plan);
  const weekTickets = listOf(view.weekTickets);
  const query = queryOf(searchText);
  const reply = query !== '' && isObject(searchReply) && searchReply.query === query && isObject(searchReply.reply)
    ? searchReply.reply : null;
  return {
    view, now, read, serverNow: clock.serverNow(now), running, paused, item, projects, plan, weekTickets, query, reply,
    day: textOf(view.day),
    meetings: listOf(view.meetings),
    pauseNotice: view.pauseNotice,
    planQuests: new Map(plan.filter((entry) => entry.kind === 'quest').map((entry) => [idOf(entry), entry])),
    weekById: new Map(weekTickets.map((ticket) => [idOf(ticket), ticket])),
    runClock: running ? formatElapsed(read(running.itemClock ?? running.clock)) : undefined,
    timesheet: textOf(view.links?.timesheet),
  };
}

// Whether `x` is timing the thing of that kind and id.
function timing(x, kind, id) {
  if (!x || id === undefined) return false;
  if (kind === 'ticket') return idOf(x.ticket) === id;
  if (kind === 'meeting') return idOf(x.meeting) === id;
  if (kind === 'todo') return !x.ticket && idOf(x.todo) === id;
  return false;
}

function onOf(c, test) {
  const on = Boolean(c.running) && test(c.running);
  const pausedOn = !c.running && Boolean(c.paused) && test(c.paused);
  return { on, pausedOn };
}

function actionRule({ on, pausedOn }, target) {
  if (on) return { kind: 'pause' };
  if (pausedOn) return { kind: 'resume' };
  return { kind: 'start', target };
}

function labelRule({ on, pausedOn }, name, kind) {
  if (on) return { label: `Pause ${name}`, startTitle: 'Pause' };
  if (pausedOn) return { label: `Resume ${name}`, startTitle: 'Resume' };
  if (kind === 'meeting') return { label: `Time ${name}`, startTitle: 'Time this meeting' };
  return { label: `Start a timer on ${name}`, startTitle: 'Start timer' };
}

function timeText(c, on, ms) {
  if (on) return c.runClock;
  return ms >= MINUTE ? formatShort(ms) : undefined;
}

function row(fields, state) {
  return {
    ticketKey: undefined, dot: undefined, project: undefined, time: undefined, when: undefined, soon: false,
    exact: false, done: false, held: false, action: undefined, open: undefined, openLabel: '',
    ...fields,
    live: state.on, now: state.on, current: state.on || state.pausedOn,
  };
}

const weekProject = (ticket) => filled(ticket?.project?.name) ?? filled(ticket?.list);

function infoFromQuest(c, quest) {
  const week = c.weekById.get(idOf(quest));
  return {
    id: idOf(quest), name: textOf(quest.title) ?? '', key: filled(quest.key) ?? filled(week?.key), url: filled(quest.url),
    status: objectOr(quest.status), project: filled(quest.project?.name) ?? weekProject(week),
    paused: week?.paused === true, held: week?.held === true, totalMs: numberOr(quest.totalMs, 0), lastDay: c.day,
  };
}

function infoFromTicket(ticket) {
  return {
    id: idOf(ticket), name: textOf(ticket.name) ?? '', key: filled(ticket.key), url: filled(ticket.url),
    status: objectOr(ticket.status), project: weekProject(ticket), paused: ticket.paused === true,
    held: ticket.held === true, totalMs: numberOr(ticket.totalMs, 0), lastDay: textOf(ticket.lastDay),
  };
}

function projectNamed(c, name) {
  return c.projects.find((project) => project.name === name);
}

function ticketRow(c, info, mode, when) {
  const state = onOf(c, (x) => timing(x, 'ticket', info.id));
  const done = DONE_ROLES.has(info.status?.role);
  const held = info.paused && !state.on && !state.pausedOn;
  const colour = validColour(info.status?.color);
  let label;
  let startTitle;
  if (done && !state.on) {
    label = `${info.name} is done`;
    startTitle = 'Done';
  } else {
    ({ label, startTitle } = labelRule(state, info.name, 'ticket'));
  }
  if (held && info.project) {
    label = pausedText(info.project, textOf(projectNamed(c, info.project)?.lead), c.pauseNotice, info.held);
  }
  return row({
    key: `ticket:${info.id}`, kind: 'ticket', title: info.name,
    ticketKey: mode === 'list' ? undefined : info.key,
    lead: filled(info.status?.name) ?? 'Ticket',
    dot: colour && liftStatusColour(colour),
    project: info.project,
    time: timeText(c, state.on, info.totalMs),
    when, done, held, exact: mode === 'exact',
    action: done && !state.on ? undefined : actionRule(state, { taskId: info.id }),
    label, startTitle,
    open: info.url ? { kind: 'link', url: info.url } : undefined,
    openLabel: `Open ${info.name} in Morva`,
  }, state);
}

function meetingRow(c, meeting) {
  const id = idOf(meeting);
  const title = textOf(meeting.title) ?? '';
  const state = onOf(c, (x) => timing(x, 'meeting', id));
  const start = parseTime(meeting.startsAt);
  const end = parseTime(meeting.endsAt);
  const wrapped = meeting.wrapped === true;
  const done = wrapped || c.serverNow >= end;
  let when;
  if (done) when = 'Ended';
  else if (c.serverNow >= start) when = 'Now';
  else if (start - c.serverNow <= HOUR) when = `in ${formatShort(Math.ceil((start - c.serverNow) / MINUTE) * MINUTE)}`;
  const rule = labelRule(state, title, 'meeting');
  const over = wrapped && !state.on;
  return row({
    key: `meeting:${id}`, kind: 'meeting', title, lead: formatRange(meeting.startsAt, meeting.endsAt),
    time: timeText(c, state.on, numberOr(meeting.totalMs, 0)),
    when, soon: !done, done,
    action: over ? undefined : actionRule(state, { meetingId: id }),
    label: over ? `${title} is wrapped up` : rule.label,
    startTitle: over ? 'Wrapped up' : rule.startTitle,
    open: { kind: 'page', path: `/meetings/${encodeURIComponent(id ?? '')}` },
    openLabel: `Open ${title} in Morva`,
  }, state);
}

export function todoTimeOf(view, todo) {
  if (!Array.isArray(view.activities)) return undefined;
  if (todo.personal === true) return { chosen: { kind: 'personal' }, ready: true };
  const activityId = idOf(todo.activity);
  if (activityId === undefined) return { chosen: undefined, ready: false };
  const projectId = idOf(todo.project) ?? null;
  const kind = listOf(view.activities).find((activity) => idOf(activity) === activityId);
  const ready = typeof kind?.rule === 'string' && !(kind.rule === 'needed' && projectId === null);
  return { chosen: { kind: 'activity', activityId, projectId }, ready };
}

function todoRow(c, todo, todoTimes) {
  const id = idOf(todo);
  const title = textOf(todo.title) ?? '';
  const state = onOf(c, (x) => timing(x, 'todo', id));
  const done = todo.done === true;
  const time = todoTimeOf(c.view, todo);
  if (time) todoTimes.set(id, time);
  const needsChoice = Boolean(time) && !time.ready && !done;
  const asks = needsChoice && !state.on && !state.pausedOn;
  const activityName = filled(todo.activity?.name);
  let project;
  if (needsChoice && !todo.activity) project = 'Say where its time goes';
  else project = filled(todo.project?.name) ?? (todo.personal === true ? 'Personal' : activityName);
  let label;
  let startTitle;
  let action;
  if (done && !state.on) {
    label = `${title} is done`;
    startTitle = 'Done';
  } else {
    ({ label, startTitle } = labelRule(state, title, 'todo'));
    if (asks) label = `Time ${title}: say where its time goes first`;
    action = asks ? { kind: 'ask', todoId: id } : actionRule(state, { todoId: id });
  }
  return row({
    key: `todo:${id}`, kind: 'todo', title, lead: 'To-do', project,
    time: timeText(c, state.on, numberOr(todo.todayMs, 0)),
    done, action, label, startTitle,
    open: { kind: 'page', path: '/focus' }, openLabel: 'Open Today in Morva',
  }, state);
}

function activityRow(c, activity, project, ms) {
  const activityId = idOf(activity);
  const projectId = idOf(project);
  const activityName = textOf(activity?.name) ?? '';
  const projectName = filled(project?.name);
  const title = projectName ? `${activityName} · ${projectName}` : activityName;
  const state = onOf(c, (x) => idOf(x.activity) === activityId && !x.todo && sameId(idOf(x.project), projectId));
  const paused = projectId === undefined
    ? undefined
    : c.projects.find((entry) => idOf(entry) === projectId && entry.paused === true);
  const held = Boolean(paused) && !state.on && !state.pausedOn;
  const rule = labelRule(state, title, 'activity');
  return row({
    key: `activity:${activityId}|${projectId ?? ''}`, kind: 'activity', title, lead: 'Activity',
    time: timeText(c, state.on, ms),
    held,
    action: actionRule(state, { activityId, projectId: projectId ?? null }),
    label: held
      ? pausedText(textOf(paused.name) ?? '', textOf(paused.lead), c.pauseNotice, paused.held === true)
      : rule.label,
    startTitle: rule.startTitle,
    open: c.timesheet ? { kind: 'link', url: c.timesheet } : undefined,
    openLabel: 'Open your timesheet in Morva',
  }, state);
}

function personalRow(c) {
  const alone = (x) => x.personal === true && !x.activity && !x.todo;
  const state = onOf(c, alone);
  const [label, startTitle] = state.on
    ? ['Pause personal time', 'Pause']
    : state.pausedOn ? ['Resume personal time', 'Resume'] : ['Time personal time, only for you', 'Start timer'];
  return row({
    key: 'personal', kind: 'personal', title: 'Personal time', lead: 'Only for you',
    time: timeText(c, state.on, c.read(c.view.personal.today)),
    action: actionRule(state, { personal: true }), label, startTitle,
  }, state);
}

const recentRow = (c, recent) => activityRow(c, recent.activity, objectOr(recent.project), numberOr(recent.todayMs, 0));
const isQuest = (entry) => entry.kind === 'quest';
const isTodo = (entry) => entry.kind === 'todo';

function defaultGroups(c, todoTimes) {
  const today = [];
  const finished = [];
  const place = (made) => (made.done && !made.current ? finished : today).push(made);
  c.meetings.forEach((meeting) => place(meetingRow(c, meeting)));
  for (const entry of c.plan) {
    if (isQuest(entry)) place(ticketRow(c, infoFromQuest(c, entry), 'list'));
    else if (isTodo(entry)) place(todoRow(c, entry, todoTimes));
  }
  const unplanned = c.weekTickets.filter((ticket) => !c.planQuests.has(idOf(ticket)));
  if (c.day !== undefined) {
    unplanned.filter((ticket) => ticket.lastDay === c.day)
      .forEach((ticket) => place(ticketRow(c, infoFromTicket(ticket), 'list')));
  }
  listOf(c.view.recentActivities)
    .filter((recent) => numberOr(recent.todayMs, 0) >= MINUTE)
    .forEach((recent) => today.push(recentRow(c, recent)));
  const current = c.running ?? c.paused;
  if (current && isObject(current.activity) && !current.todo) {
    const made = activityRow(c, current.activity, objectOr(current.project), 0);
    if (!today.some((other) => other.key === made.key)) today.push(made);
  }
  if (isObject(c.view.personal)) {
    const made = personalRow(c);
    if (c.read(c.view.personal.today) >= MINUTE || made.current) today.push(made);
  }
  const earlier = unplanned
    .filter((ticket) => (c.day === undefined ? true : typeof ticket.lastDay === 'string' && ticket.lastDay < c.day))
    .map((ticket) => ticketRow(c, infoFromTicket(ticket), 'list', filled(weekdayOf(ticket.lastDay))));

  const todayMs = c.read(c.view.today);
  const groups = [{ key: 'today', label: 'Today', tone: 'plain', sum: formatHoursMinutes(todayMs), rows: today }];
  if (finished.length) {
    groups.push({ key: 'done', label: undefined, tone: 'plain', sum: `${finished.length} done today`, rows: finished });
  }
  if (earlier.length) {
    groups.push({
      key: 'earlier', label: 'Earlier this week', tone: 'plain',
      sum: formatHoursMinutes(Math.max(0, c.read(c.view.week) - todayMs)), rows: earlier,
    });
  }
  const empty = today.length === 0 && earlier.length === 0
    ? `Nothing timed this week yet. Find a ${c.item} or a to-do above, or plan your day on Today in Morva.`
    : undefined;
  return { groups, activities: [], hint: undefined, empty };
}

function chipOf(c, activity) {
  const id = idOf(activity);
  const name = textOf(activity.name) ?? '';
  const rule = activity.rule;
  let label = `Time ${name}: pick a project, or none`;
  if (rule === 'none') label = `Time ${name}`;
  else if (rule === 'needed') label = `Time ${name}: pick its project`;
  return {
    key: `chip:${id}`, id, name, rule, label,
    now: Boolean(c.running) && idOf(c.running.activity) === id,
    start: rule === 'none' ? { activityId: id } : undefined,
  };
}

function searchGroups(c, todoTimes) {
  const q = c.query;
  const own = [
    ...c.meetings.map((meeting) => meetingRow(c, meeting)),
    ...c.plan.filter(isQuest).map((quest) => ticketRow(c, infoFromQuest(c, quest), 'search')),
    ...c.weekTickets.filter((ticket) => !c.planQuests.has(idOf(ticket)))
      .map((ticket) => ticketRow(c, infoFromTicket(ticket), 'search')),
  ].filter((made) => matches(q, made.title, made.ticketKey, made.project));
  const ownKeys = new Set(own.map((made) => made.key));
  const all = listOf(c.reply?.tickets)
    .map((ticket) => ticketRow(c, infoFromTicket(ticket), 'search'))
    .filter((made) => !ownKeys.has(made.key));
  const todos = c.plan.filter(isTodo)
    .filter((todo) => matches(q, textOf(todo.title), textOf(todo.project?.name), textOf(todo.activity?.name)))
    .map((todo) => todoRow(c, todo, todoTimes));
  const activityRows = listOf(c.view.recentActivities)
    .map((recent) => recentRow(c, recent))
    .filter((made) => matches(q, made.title));
  if (isObject(c.view.personal) && matches(q, 'Personal time')) activityRows.push(personalRow(c));
  const chips = listOf(c.view.activities).filter((activity) => matches(q, textOf(activity.name)))
    .map((activity) => chipOf(c, activity));

  const groups = [];
  const add = (key, label, rows, count = rows.length) => {
    if (count > 0) groups.push({ key, label, tone: 'plain', sum: String(count), rows });
  };
  add('mine', 'This week', own);
  add('all', 'All your projects', all);
  add('todos', 'To-dos', todos);
  add('activities', 'Activities', activityRows, activityRows.length + chips.length);
  if (groups.length === 0 && c.reply) groups.push({ key: 'none', label: 'Nothing matches', tone: 'plain', sum: '', rows: [] });
  const hint = c.reply
    ? `Searching ${c.item}s and to-dos in every project you're on. Paste a link or a key to jump straight to one.`
    : "Searching every project you're on…";
  return { groups, activities: chips, hint, empty: undefined };
}

function exactGroup(c) {
  const reading = READINGS[c.reply.read] ?? 'reference';
  const exact = objectOr(c.reply.exact);
  if (exact) {
    return {
      groups: [{
        key: 'exact', label: `From the ${reading}`, tone: 'found', sum: '',
        rows: [ticketRow(c, infoFromTicket(exact), 'exact')],
      }],
      activities: [],
      hint: `Paste a Morva or ClickUp link, a key like DOS-142, or a branch name: it finds the ${c.item} in any project you're on.`,
      empty: undefined,
    };
  }
  return {
    groups: [{ key: 'exact', label: `No ${c.item} for that ${reading}`, tone: 'plain', sum: '', rows: [] }],
    activities: [],
    hint: `Nothing you can see matches it. You may not be on that ${c.item}'s project yet.`,
    empty: undefined,
  };
}

function kindOf(x) {
  if (x.meeting) return 'meeting';
  if (x.activity) return 'activity';
  if (x.ticket) return 'ticket';
  if (x.personal === true) return 'personal';
  if (x.todo) return 'todo';
  return 'ticket';
}

function currentOf(c) {
  const x = c.running ?? c.paused;
  if (!x) return { kind: 'idle', title: 'Not timing', sub: 'Press ▶ on anything below, or search above' };
  const runs = x === c.running;
  const on = kindOf(x);
  const t = objectOr(x.ticket);
  const d = t ? undefined : objectOr(x.todo);
  const m = on === 'meeting' ? c.meetings.find((meeting) => idOf(meeting) === idOf(x.meeting)) : undefined;
  const p = filled(x.project?.name);
  const entryId = idOf(t) ?? idOf(d);
  const entry = entryId === undefined ? undefined : c.plan.find((planned) => idOf(planned) === entryId);
  const week = t ? c.weekById.get(idOf(t)) : undefined;
  const key = t ? filled(t.key) ?? filled(entry?.key) ?? filled(week?.key) : undefined;
  const label = filled(x.label);
  const activityName = filled(x.activity?.name);
  const dName = filled(d?.name);
  const tName = filled(t?.name);

  let title;
  if (on === 'meeting') title = filled(x.meeting?.name) ?? p ?? 'Meeting';
  else if (on === 'activity') title = dName ?? label ?? ([activityName, p].filter(Boolean).join(' · ') || 'Timer');
  else if (on === 'personal') title = dName ?? 'Personal time';
  else title = tName ?? dName ?? p ?? 'Timer';

  let sub;
  if (!runs) {
    const at = formatClockTime(x.pausedAt);
    sub = at ? `Paused ${at}` : 'Paused';
  } else if (on === 'meeting') {
    sub = m ? formatRange(m.startsAt, m.endsAt) : p ?? '';
  } else if (on === 'ticket') {
    sub = [key, p ?? filled(week?.list)].filter(Boolean).join(' · ');
  } else if (on === 'activity') {
    sub = p ?? (dName || label ? activityName ?? '' : 'No project');
  } else if (on === 'personal') {
    sub = 'Only for you, kept off your timesheet';
  } else {
    sub = p ?? filled(entry?.activity?.name) ?? '';
  }

  let total;
  if (on === 'ticket') total = numberOr(entry?.totalMs, undefined) ?? numberOr(week?.totalMs, undefined);
  else if (on === 'meeting') total = numberOr(m?.totalMs, undefined);
  else if (on === 'todo') total = numberOr(entry?.todayMs, undefined);
  else if (on === 'personal') total = isObject(c.view.personal) ? c.read(c.view.personal.today) : 0;
  else {
    const recent = listOf(c.view.recentActivities).find((r) =>
      idOf(r.activity) === idOf(x.activity) && sameId(idOf(r.project), idOf(x.project)));
    total = numberOr(recent?.todayMs, undefined);
  }
  const clock = runs ? c.runClock : total === undefined ? undefined : formatElapsed(total);

  let status;
  if (t) {
    status = runs
      ? ticketStatus(idOf(t), objectOr(t.status), t.statuses)
      : ticketStatus(idOf(t), objectOr(entry?.status) ?? objectOr(week?.status));
  }

  const TAGS = { meeting: 'Meeting', todo: 'To-do', personal: 'Personal', activity: activityName };
  let open;
  let openLabel;
  if (on === 'ticket') {
    open = filled(t?.url) ? { kind: 'link', url: t.url } : undefined;
    openLabel = `Open the ${c.item} in Morva`;
  } else if (on === 'meeting') {
    open = { kind: 'page', path: `/meetings/${encodeURIComponent(idOf(x.meeting) ?? '')}` };
    openLabel = 'Open the meeting';
  } else if (on === 'todo') {
    open = { kind: 'page', path: '/focus' };
    openLabel = 'Open Today in Morva';
  } else {
    open = c.timesheet ? { kind: 'link', url: c.timesheet } : undefined;
    openLabel = 'Open your timesheet in Morva';
  }
  const name = tName ?? (on === 'personal' ? 'personal time' : title);
  return {
    kind: runs ? 'running' : 'paused',
    on, title, sub, clock,
    clockTitle: on === 'ticket' ? `Your total on this ${c.item}`
      : on === 'meeting' ? 'Your total on this meeting' : 'Your time on it today',
    status,
    tag: TAGS[on],
    open, openLabel,
    stopLabel: `Stop ${name}`,
    resumeLabel: `Resume ${name}`,
    todo: runs && d && idOf(d) !== undefined && entry?.done !== true ? { id: idOf(d), title: dName ?? '' } : undefined,
  };
}

export function buildWindowModel(snapshot, now, searchText, searchReply) {
  if (!isObject(snapshot) || !isObject(snapshot.view)) return null;
  const c = contextOf(snapshot, now, searchText, searchReply);
  const todoTimes = new Map();
  let list;
  if (c.query === '') list = defaultGroups(c, todoTimes);
  else if (c.reply && c.reply.read !== 'words') list = exactGroup(c);
  else list = searchGroups(c, todoTimes);
  for (const todo of c.plan.filter(isTodo)) {
    const time = todoTimeOf(c.view, todo);
    if (time && !todoTimes.has(idOf(todo))) todoTimes.set(idOf(todo), time);
  }
  const art = textOf(c.view.hunter?.art);
  return {
    current: currentOf(c),
    week: weekSummary(c.view, c.read, c.serverNow),
    groups: list.groups,
    activities: list.activities,
    picker: c.projects.map((project) => {
      const name = textOf(project.name) ?? '';
      const paused = project.paused === true;
      return {
        id: idOf(project), name, paused,
        label: paused ? pausedText(name, textOf(project.lead), c.pauseNotice, project.held === true) : `On ${name}`,
      };
    }),
    kinds: listOf(c.view.activities).map((activity) => ({
      id: idOf(activity), name: textOf(activity.name) ?? '', rule: activity.rule,
    })),
    todoTimes,
    hint: list.hint,
    empty: list.empty,
    face: c.view.game === true && art ? art : undefined,
    item: c.item,
  };
}
