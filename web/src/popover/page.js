// The popover page's frame: its state, start-up, the render and the choice
// of screen, the busy gate, toasts, the tick, the resize handle, the keys and
// the capture of the quick-bar shortcut. Every fact comes from the latest
// snapshot; every action is a command of the native side.
import { h, i, m } from '../tokens.js';
import { currentCard, face, groupRuns, iconButton, weekBlock, bar } from './elements.js';
import { errorMessage, moveMessage, startMessage, stopMessage } from './format.js';
import { applyLook, lookOf } from './look.js';
import { EMPTY_REPLY, buildWindowModel, parseBox, queryOf } from './model.js';

const TOAST_MS = { error: 10_000, info: 6_000 };
const SEARCH_DELAY_MS = 250;
const TICK_MS = 1_000;
const TALL_HEIGHT = 560;

const info = (text) => ({ tone: 'info', text });
const error = (text) => ({ tone: 'error', text });
const drag = { 'data-drag-region': true };
const filled = (value) => (typeof value === 'string' && value !== '' ? value : undefined);

// The shell starts a drag only from an element that carries the mark itself,
// so a part made elsewhere gets it on every element inside.
function draggable(element) {
  for (const part of [element, ...element.querySelectorAll('*')]) part.setAttribute('data-drag-region', '');
  return element;
}

const NAMED_CODES = new Map([
  ['Space', 'Space'], ['ArrowUp', 'Up'], ['ArrowDown', 'Down'], ['ArrowLeft', 'Left'], ['ArrowRight', 'Right'],
  ...['Home', 'End', 'PageUp', 'PageDown', 'Insert', 'Delete', 'Backquote', 'Minus', 'Equal', 'BracketLeft',
    'BracketRight', 'Backslash', 'Semicolon', 'Quote', 'Comma', 'Period', 'Slash'].map((code) => [code, code]),
]);

function keyName(code) {
  if (typeof code !== 'string') return undefined;
  if (/^Key[A-Z]$/.test(code)) return code.slice(3);
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  if (/^F([1-9]|1[0-2])$/.test(code)) return code;
  return NAMED_CODES.get(code);
}

// The accelerator of a key press, or undefined when it makes none. Ctrl is
// the Command key of a Linux desktop; Super counts when the press says so or
// when the page saw a Super key go down (`superDown`), since WebKitGTK sets
// no flag for it.
export function acceleratorOf(press, superDown = false, altGrDown = false) {
  const key = keyName(press.code);
  const superKey = press.metaKey || superDown;
  // AltGr, the level-3 shift, is a modifier of its own, not Alt.
  const altGr = altGrDown || (typeof press.getModifierState === 'function' && press.getModifierState('AltGraph'));
  if (!key || !(press.ctrlKey || press.altKey || altGr || superKey)) return undefined;
  return [
    press.ctrlKey && 'CmdOrCtrl', press.altKey && 'Alt', altGr && 'AltGr', press.shiftKey && 'Shift',
    superKey && 'Super', key,
  ].filter(Boolean).join('+');
}

// The words of Linux desktops for the modifier names that the shortcut
// registry reads, by their lower-case names.
const KEY_WORDS = new Map([
  ...['cmdorctrl', 'commandorcontrol', 'cmdorcontrol', 'commandorctrl', 'ctrl', 'control'].map((n) => [n, 'Ctrl']),
  ...['alt', 'option'].map((n) => [n, 'Alt']),
  ...['altgr', 'altgraph'].map((n) => [n, 'AltGr']),
  ...['super', 'meta', 'cmd', 'command', 'win'].map((n) => [n, 'Super']),
  ['shift', 'Shift'],
]);

export function shortcutKeys(accelerator) {
  return (typeof accelerator === 'string' ? accelerator : '').split('+').map((part) => part.trim()).filter(Boolean)
    .map((part) => KEY_WORDS.get(part.toLowerCase()) ?? part);
}

export const shortcutText = (accelerator) => shortcutKeys(accelerator).join('+');

const keyCaps = (accelerator) =>
  h('span', { class: 'keys', 'aria-hidden': 'true' }, ...shortcutKeys(accelerator).map((part) => h('kbd', { class: 'key' }, part)));

// The host (with its port) of the server, or the text itself when it is no URL.
export function hostOf(server) {
  const text = typeof server === 'string' ? server : '';
  try {
    return new URL(text).host || text;
  } catch {
    return text;
  }
}

// `bridge` gives invoke and listen; `now` the present time in milliseconds.
export function createPage({ invoke, listen, doc = document, win = window, now = () => Date.now() }) {
  const state = {
    pageSnapshot: null,
    searchText: '',
    searchReply: null,
    menuOpen: false,
    statusMenuOpen: false,
    explainedKey: null,
    todoPicker: null,
    capturing: false,
    doneOpen: false,
    weekOpen: false,
    liveNodes: new Map(),
    drag: null,
  };
  let busy = false;
  let toast = null;
  let toastTimer = null;
  let searchTimer = null;
  let lost = false;
  const app = doc.getElementById('app');
  const handle = h('div', { class: 'resize', 'aria-hidden': 'true', title: 'Drag to make it taller or shorter' });
  const search = h('input', { type: 'text', class: 'search', spellcheck: 'false', autocomplete: 'off' });

  const snap = () => state.pageSnapshot;
  const view = () => snap()?.view ?? null;

  // ---- Toasts and the busy gate

  function say(next) {
    toast = next ?? null;
    win.clearTimeout(toastTimer);
    toastTimer = null;
    if (toast) {
      toastTimer = win.setTimeout(() => {
        toast = null;
        toastTimer = null;
        render();
      }, TOAST_MS[toast.tone] ?? TOAST_MS.info);
    }
    render();
  }

  async function act(operation) {
    if (busy) return;
    busy = true;
    state.menuOpen = false;
    state.statusMenuOpen = false;
    state.todoPicker = null;
    render();
    try {
      await operation();
    } catch (failure) {
      say(errorMessage(failure));
    } finally {
      busy = false;
      render();
    }
  }

  // A command outside the gate whose failure the user should hear of.
  const direct = (command, args) => invoke(command, args).catch((failure) => say(errorMessage(failure)));
  // A command outside the gate whose result and failure do not matter.
  const quiet = (command, args) => invoke(command, args).catch(() => {});
  const gated = (command, args) => () => act(() => invoke(command, args));

  function change(update) {
    update();
    render();
  }

  // ---- Actions

  function clearSearch() {
    search.value = '';
    state.searchText = '';
    state.searchReply = null;
  }

  const pauseNotice = () => view()?.pauseNotice ?? 'budget';

  async function startAndSay(target, how) {
    const notice = pauseNotice();
    const reply = await invoke('start', { target });
    if (reply?.status === 200) clearSearch();
    say(startMessage(reply, how, notice));
  }

  const startTimer = (target, how) => act(() => startAndSay(target, how));

  const stopTimer = (pause) => act(async () => {
    const running = view()?.running ?? null;
    const reply = await invoke('stop', { pause });
    say(stopMessage(reply, pause, running));
  });

  const moveTicket = (id, to) => act(async () => say(moveMessage(await invoke('move_ticket', { id, to }), to)));

  const addTodo = (title) => act(async () => {
    await invoke('add_todo', { title });
    clearSearch();
    say(info(`Added a to-do to Today · ${title}`));
  });

  const saveNote = (body) => act(async () => {
    await invoke('save_note', { body });
    clearSearch();
    say(info('Saved to your notes'));
  });

  function setTodoTime(id, title, timeFor) {
    const starts = state.todoPicker?.start === true && timeFor !== null;
    return act(async () => {
      await invoke('set_todo_time', { id, timeFor });
      state.todoPicker = null;
      if (starts) await startAndSay({ todoId: id }, 'start');
      else say(info(`${title} isn't tracked`));
    });
  }

  function rowAction(row) {
    const action = row.action;
    if (!action) return undefined;
    if (action.kind === 'pause') return stopTimer(true);
    if (action.kind === 'resume') return startTimer({ resume: true }, 'resume');
    if (action.kind === 'ask') {
      const chosen = buildWindowModel(snap(), now(), state.searchText, state.searchReply)?.todoTimes.get(action.todoId)?.chosen;
      return change(() => {
        state.todoPicker = { id: action.todoId, start: true, activityId: chosen?.kind === 'activity' ? chosen.activityId : null };
        state.explainedKey = null;
      });
    }
    if (row.held) return change(() => { state.explainedKey = state.explainedKey === row.key ? null : row.key; });
    return startTimer(action.target, 'start');
  }

  function chipAction(chip) {
    if (chip.now) return undefined;
    if (chip.start) return startTimer(chip.start, 'start');
    return change(() => { state.explainedKey = state.explainedKey === chip.key ? null : chip.key; });
  }

  const openLink = (url) => direct('open_link', { url });

  function openTarget(target) {
    if (target.kind === 'link') return openLink(target.url);
    return direct('show_main', { path: target.path });
  }

  const appLink = () => filled(view()?.links?.app) ?? snap()?.server;

  // ---- Search

  function scheduleSearch() {
    win.clearTimeout(searchTimer);
    searchTimer = null;
    const query = queryOf(state.searchText);
    if (query === '' || state.searchReply?.query === query) return;
    searchTimer = win.setTimeout(() => {
      searchTimer = null;
      invoke('search', { query }).then((reply) => {
        if (parseBox(state.searchText).kind === 'find' && state.searchText.trim() === query) {
          state.searchReply = { query, reply };
        }
        render();
      }, (failure) => {
        if (state.searchText.trim() === query) state.searchReply = { query, reply: EMPTY_REPLY };
        say(errorMessage(failure));
      });
    }, SEARCH_DELAY_MS);
  }

  search.addEventListener('input', () => {
    state.searchText = search.value;
    state.explainedKey = null;
    state.todoPicker = null;
    scheduleSearch();
    render();
  });

  search.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.defaultPrevented || event.isComposing) return;
    event.preventDefault();
    // Ctrl is the Command key here. Alt stands for Option, with which Enter
    // is a plain Enter; Super is the other desktop's Command key by habit, so
    // a press meant so does nothing rather than start or pause a timer.
    if (superHeld(event)) return;
    const box = parseBox(search.value);
    if (event.ctrlKey) {
      const note = box.kind === 'find' ? box.query.trim() : box.text;
      if (note) saveNote(note);
      else say(error('Write the note first.'));
    } else if (box.kind === 'todo') {
      if (box.text) addTodo(box.text);
      else say(error('Write the to-do after /todo.'));
    } else if (box.kind === 'note') {
      if (box.text) saveNote(box.text);
      else say(error('Write the note after /note.'));
    } else {
      app.querySelector('.row .go:not([disabled])')?.click();
    }
  });

  function searchBox(model) {
    const item = model.item === 'quest' ? 'Quest' : 'Ticket';
    search.setAttribute('placeholder', `${item}, to-do, key or link`);
    search.setAttribute('aria-label',
      `Find a ${model.item} or to-do, or paste a link or key. /todo adds a to-do, /note saves a note.`);
    const asked = state.searchText.trim() !== '';
    return h('label', { class: asked ? 'search-box asked' : 'search-box' },
      i('search'),
      search,
      state.searchText !== '' ? h('button', {
        type: 'button', class: 'clear', 'aria-label': 'Clear the search',
        onClick: (event) => {
          event.preventDefault();
          clearSearch();
          render();
          search.focus();
        },
      }, i('clear')) : null);
  }

  // ---- Shortcut capture

  function startCapture() {
    state.capturing = true;
    state.menuOpen = false;
    if (doc.activeElement instanceof win.HTMLElement) doc.activeElement.blur();
    render();
  }

  const endCapture = () => change(() => { state.capturing = false; });

  const setShortcut = (accelerator) => act(async () => {
    const inForce = await invoke('set_shortcut', { accelerator });
    state.capturing = false;
    say(info(`Quick bar shortcut: ${shortcutText(inForce)}`));
  });

  // WebKitGTK reports a held Super key in no flag of a press, only as a key
  // of its own, so the page keeps which Super keys are down; AltGr the same.
  const superKeys = new Set();
  const altGrKeys = new Set();
  const SUPER_CODES = new Set(['MetaLeft', 'MetaRight', 'OSLeft', 'OSRight']);
  const superHeld = (event) => event.metaKey || superKeys.size > 0;

  function onModifierKey(event) {
    const held = SUPER_CODES.has(event.code) ? superKeys : event.key === 'AltGraph' ? altGrKeys : null;
    if (!held) return;
    if (event.type === 'keydown') held.add(event.code);
    else held.delete(event.code);
  }

  function onCaptureKey(event) {
    if (!state.capturing) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (event.key === 'Escape') {
      endCapture();
      return;
    }
    const accelerator = acceleratorOf(event, superHeld(event), altGrKeys.size > 0);
    if (accelerator) setShortcut(accelerator);
  }

  // ---- Keys and focus

  function focusRing() {
    return [search, ...app.querySelectorAll('.row .go:not([disabled])')].filter((element) => doc.contains(element));
  }

  function onKey(event) {
    if (event.defaultPrevented) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      if (state.statusMenuOpen || state.menuOpen || state.explainedKey !== null || state.todoPicker !== null) {
        change(() => {
          state.statusMenuOpen = false;
          state.menuOpen = false;
          state.explainedKey = null;
          state.todoPicker = null;
        });
      } else if (state.searchText !== '') {
        clearSearch();
        render();
      } else {
        quiet('hide');
      }
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      const ring = focusRing();
      if (ring.length === 0) return;
      const at = ring.indexOf(doc.activeElement);
      const next = at === -1 ? 0 : Math.min(ring.length - 1, Math.max(0, at + (event.key === 'ArrowDown' ? 1 : -1)));
      ring[next].focus();
      event.preventDefault();
    }
  }

  function onBlur() {
    // Keys let go elsewhere send this window no key-up.
    superKeys.clear();
    altGrKeys.clear();
    if (!state.menuOpen && !state.statusMenuOpen && !state.capturing) return;
    change(() => {
      state.menuOpen = false;
      state.statusMenuOpen = false;
      state.capturing = false;
    });
  }

  function onFocus() {
    const current = snap();
    const nothingFocused = !doc.activeElement || doc.activeElement === doc.body;
    if (current?.phase === 'ready' && current.view && current.mini !== true && nothingFocused && doc.contains(search)) {
      search.focus();
    }
  }

  // ---- The resize handle

  let frame = null;

  handle.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    handle.setPointerCapture?.(event.pointerId);
    state.drag = { from: event.screenY, height: win.innerHeight, to: win.innerHeight, frame: null };
  });

  handle.addEventListener('pointermove', (event) => {
    const d = state.drag;
    if (!d) return;
    d.to = Math.round(d.height + event.screenY - d.from);
    if (frame === null) {
      frame = win.requestAnimationFrame(() => {
        frame = null;
        quiet('resize_window', { height: d.to, done: false });
      });
    }
  });

  function endDrag() {
    const d = state.drag;
    if (!d) return;
    if (frame !== null) win.cancelAnimationFrame(frame);
    frame = null;
    if (d.to !== d.height) quiet('resize_window', { height: d.to, done: true });
    state.drag = null;
  }

  handle.addEventListener('pointerup', endDrag);
  handle.addEventListener('lostpointercapture', endDrag);
  handle.addEventListener('dblclick', () => quiet('resize_window', { height: TALL_HEIGHT, done: true }));

  // ---- Screens

  function menu() {
    const current = snap();
    const v = current.view;
    const item = (text, onClick, extra = {}) => h('button', { type: 'button', role: 'menuitem', onClick, ...extra }, text);
    const check = (text, on, onClick, title) => item(on ? `✓ ${text}` : text, onClick,
      { role: 'menuitemcheckbox', 'aria-checked': String(on), title });
    const entries = [];
    if (v) {
      const who = [filled(v.member?.name), filled(v.member?.workspace)].filter(Boolean).join(' · ');
      entries.push(h('p', { class: 'menu-who' }, who));
      const timesheet = filled(v.links?.timesheet);
      entries.push(item('Timesheet', () => timesheet && openLink(timesheet)));
    }
    entries.push(item('Open Morva', () => openLink(appLink())), h('hr'));
    const autostart = current.autostart === true;
    const notifications = current.notifications === true;
    entries.push(check('Open at login', autostart, gated('set_autostart', { on: !autostart })));
    entries.push(check('Notifications', notifications, gated('set_notifications', { on: !notifications }),
      'Your reminders to start your timer, submit your week and join your next meeting, as your computer\'s notifications'));
    if (current.phase === 'ready') {
      const accelerator = current.shortcut?.accelerator;
      entries.push(h('button', {
        type: 'button', role: 'menuitem', class: 'with-keys', title: 'The keys that open the quick bar from any app',
        'aria-label': `Quick bar shortcut… ${shortcutText(accelerator)}`, onClick: startCapture,
      }, h('span', {}, 'Quick bar shortcut…'), keyCaps(accelerator)));
    }
    entries.push(item('Licences', gated('open_notices')), h('hr'));
    if (current.phase !== 'signedOut') entries.push(item('Sign out', gated('sign_out')));
    const version = filled(current.version);
    entries.push(item(version ? `Quit Morva Timer ${version}` : 'Quit Morva Timer', () => quiet('quit')));
    return h('div', { class: 'menu down', role: 'menu' }, ...entries);
  }

  function header(model) {
    const pinned = snap().pinned === true;
    return h('header', { class: 'top', ...drag },
      draggable(h('span', { class: 'grip', 'aria-hidden': 'true' }, i('grip'))),
      model ? searchBox(model) : h('span', { class: 'top-title', ...drag }, 'Morva Timer'),
      iconButton('pin', 'Keep on top of other windows', {
        className: pinned ? 'pin on' : 'pin',
        title: pinned ? 'Pinned: stays on top · click to unpin' : 'Pin: keep it on top of other windows',
        attributes: { 'aria-pressed': String(pinned) },
        onClick: gated('set_pinned', { on: !pinned }),
      }),
      iconButton('fold', 'Fold into the mini bar', { title: 'Mini bar', onClick: gated('set_mini', { on: true }) }),
      h('span', { class: 'menu-anchor' },
        iconButton('more', 'More', {
          className: 'more',
          title: 'Timesheet, settings, sign out, quit',
          attributes: { 'aria-haspopup': 'menu', 'aria-expanded': String(state.menuOpen) },
          onClick: () => change(() => {
            state.menuOpen = !state.menuOpen;
            state.statusMenuOpen = false;
          }),
        }),
        state.menuOpen ? menu() : null));
  }

  function updateBanner() {
    const update = filled(snap().update);
    if (!update) return null;
    return h('div', { class: 'banner update', role: 'status' },
      h('span', {}, `Morva Timer ${update} is ready`),
      h('button', { type: 'button', class: 'primary small', disabled: busy, onClick: gated('install_update') },
        'Restart to update'));
  }

  function banners() {
    const current = snap();
    const out = [];
    const problem = current.problem;
    if (problem && typeof problem === 'object') {
      out.push(h('div', { class: 'banner', role: 'status' },
        h('span', {}, filled(problem.text) ?? ''),
        problem.kind === 'signIn'
          ? h('button', { type: 'button', class: 'secondary small', disabled: busy, onClick: gated('sign_in') }, 'Sign in again')
          : null));
    }
    const shortcutProblem = filled(current.shortcut?.problem);
    if (shortcutProblem && !state.capturing) {
      out.push(h('div', { class: 'banner', role: 'status' }, h('span', {}, shortcutProblem),
        h('button', { type: 'button', class: 'secondary small', onClick: startCapture }, 'Change')));
    }
    out.push(captureBanner(), updateBanner());
    return out;
  }

  // Every screen where capture can be on shows this, so that keys are never
  // taken without the person seeing it.
  function captureBanner() {
    if (!state.capturing) return null;
    const accelerator = snap().shortcut?.accelerator;
    return h('div', { class: 'banner capture', role: 'status' },
      h('span', { class: 'capture-words' },
        h('span', {}, "Press the quick bar's new shortcut"),
        h('span', { class: 'capture-now', 'aria-label': `Now ${shortcutText(accelerator)} · Esc keeps it` },
          'Now', keyCaps(accelerator), '· Esc keeps it')),
      h('button', { type: 'button', class: 'secondary small', disabled: busy, onClick: () => setShortcut(null) }, 'Reset'),
      h('button', { type: 'button', class: 'ghost', onClick: endCapture }, 'Cancel'));
  }

  const markImage = () => h('img', { class: 'mark', src: m, width: 56, height: 56, alt: '' });
  const problemLine = (text) => h('p', { class: 'problem', role: 'alert' }, text);

  function signInGate() {
    const current = snap();
    const signingIn = current.phase === 'signingIn';
    const problem = filled(current.problem?.text);
    return h('main', { class: 'window' }, header(null), h('div', { class: 'gate' },
      markImage(),
      h('h1', {}, signingIn ? 'Finish signing in' : 'Morva Timer'),
      h('p', {}, signingIn
        ? 'Allow Morva Timer in the Morva window that opened (or in your browser), then come back: your timer will be here, and in the menu bar.'
        : 'Your Morva timer, on top of your work: time your tickets and meetings, switch, pause and stop, and keep your week on pace.'),
      problem ? problemLine(problem) : null,
      ...(signingIn
        ? [h('button', { type: 'button', class: 'secondary wide', onClick: () => quiet('cancel_sign_in') }, 'Cancel')]
        : [
          h('button', { type: 'button', class: 'primary wide', disabled: busy, onClick: gated('sign_in') }, 'Sign in with Morva'),
          h('p', { class: 'fine' },
            `Signs in at ${hostOf(current.server)}. It runs your timer and your day, and nothing else: no screenshots, no idle tracking, no recording.`),
        ]),
      updateBanner()), toastElement());
  }

  function loadingGate() {
    const current = snap();
    const problem = current.problem && typeof current.problem === 'object' ? current.problem : null;
    const opens = problem?.kind === 'plan' || problem?.kind === 'closed';
    return h('main', { class: 'window' }, header(null), h('div', { class: 'gate' },
      markImage(),
      problem ? problemLine(filled(problem.text) ?? '') : h('p', {}, 'Reading your timer…'),
      problem && opens
        ? h('button', { type: 'button', class: 'secondary wide', onClick: () => openLink(current.server) }, 'Open Morva')
        : null,
      problem && !opens
        ? h('button', { type: 'button', class: 'secondary wide', disabled: busy, onClick: gated('refresh') }, 'Try again')
        : null,
      captureBanner(),
      updateBanner()), toastElement());
  }

  // Every screen with a gated button shows the toast that tells of its failure.
  function toastElement() {
    if (!toast) return null;
    const isError = toast.tone === 'error';
    return h('p', { class: `toast ${toast.tone}`, role: isError ? 'alert' : 'status' },
      isError ? null : i('check'), toast.text);
  }

  function timerWindow(model) {
    const list = h('div', { class: 'list' }, ...groupRuns(page, model),
      model.empty ? h('p', { class: 'empty' }, model.empty) : null,
      model.hint ? h('p', { class: 'hint' }, model.hint) : null);
    return h('main', { class: 'window' },
      header(model), ...banners(), currentCard(page, model), ...weekBlock(page, model.week), list, toastElement());
  }

  function miniBar(model) {
    const current = snap();
    const timer = model?.current;
    const kind = timer?.kind ?? 'idle';
    const week = model?.week;
    const trouble = toast?.tone === 'error';
    let title = 'Morva Timer';
    if (trouble) title = toast.text;
    else if (timer) title = timer.title;
    else if (current.phase === 'ready') title = 'Reading your timer…';
    const guided = week && week.guided !== undefined;
    const weekLine = week
      ? h('span', { class: 'mini-week', ...drag }, 'Week ',
        page.live('mini-week', h('span', { class: week.tone === 'over' ? 'week-text over' : 'week-text', ...drag }, week.text)),
        guided ? ` / ${week.guided}` : null)
      : h('span', { class: 'mini-week', ...drag }, current.phase === 'ready' ? null : 'Sign in to run your timer');
    const ticking = kind === 'running' || kind === 'paused';
    return h('main', { class: `mini ${kind}`, ...drag },
      model ? face(model.face, kind) : h('img', { class: 'mark', src: m, alt: '', ...drag }),
      h('span', { class: 'mini-text', ...drag },
        h('span', { class: trouble ? 'mini-title trouble' : 'mini-title', title, ...drag }, title),
        weekLine),
      ticking && timer.clock !== undefined
        ? page.live('mini-clock', h('span', { class: 'mini-clock', ...drag }, timer.clock)) : null,
      kind === 'running' ? iconButton('pause', 'Pause', { disabled: busy, onClick: () => stopTimer(true) }) : null,
      kind === 'paused'
        ? iconButton('play', timer.resumeLabel, { className: 'go', disabled: busy, onClick: () => startTimer({ resume: true }, 'resume') })
        : null,
      ticking ? iconButton('stop', timer.stopLabel, { className: 'stop', disabled: busy, onClick: () => stopTimer(false) }) : null,
      current.phase === 'signedOut'
        ? h('button', { type: 'button', class: 'primary small', disabled: busy, onClick: gated('sign_in') }, 'Sign in')
        : null,
      iconButton('up', 'Open out the timer', { className: 'expand', title: 'Expand', onClick: gated('set_mini', { on: false }) }),
      guided ? draggable(bar(week.fill, undefined, week.tone === 'over')) : null);
  }

  // When the page cannot follow the timer any more, a clock that looks live
  // would lie: one line says so instead.
  function lostScreen() {
    return h('main', { class: 'window' }, h('div', { class: 'gate' },
      problemLine("Morva Timer can't follow your timer here. Close it and open it again.")));
  }

  // ---- Render and tick

  function render() {
    const current = snap();
    if (!current || !app) return;
    if (lost) {
      state.liveNodes.clear();
      app.replaceChildren(lostScreen());
      handle.hidden = true;
      return;
    }
    applyLook(lookOf(current));
    const oldList = app.querySelector('.list');
    const scroll = oldList ? oldList.scrollTop : 0;
    const searching = doc.activeElement === search;
    state.liveNodes.clear();
    // The mini bar has no room to show that keys are being captured.
    if (current.phase !== 'ready' || current.mini === true) state.capturing = false;
    const model = current.phase === 'ready' ? buildWindowModel(current, now(), state.searchText, state.searchReply) : null;
    let screen;
    if (current.mini === true) screen = miniBar(model);
    else if (current.phase !== 'ready') screen = signInGate();
    else if (model) screen = timerWindow(model);
    else screen = loadingGate();
    app.replaceChildren(screen);
    handle.hidden = current.mini === true;
    const newList = app.querySelector('.list');
    if (newList) newList.scrollTop = scroll;
    if (searching && doc.contains(search)) search.focus();
  }

  function liveValues(model) {
    const values = new Map();
    const clock = model.current.clock;
    if (clock !== undefined) {
      values.set('clock', clock);
      values.set('mini-clock', clock);
    }
    values.set('week', model.week.text);
    values.set('mini-week', model.week.text);
    values.set('week-note', model.week.note);
    for (const group of model.groups) {
      values.set(`sum:${group.key}`, group.sum);
      for (const row of group.rows) if (row.live && row.time !== undefined) values.set(`row:${row.key}`, row.time);
    }
    return values;
  }

  function tick() {
    const current = snap();
    if (lost || !current || current.phase !== 'ready' || doc.hidden) return;
    const model = buildWindowModel(current, now(), state.searchText, state.searchReply);
    if (!model) return;
    const values = liveValues(model);
    for (const [key, element] of state.liveNodes) {
      const value = values.get(key);
      if (value !== undefined && element.textContent !== value) element.textContent = value;
    }
  }

  function live(key, element) {
    state.liveNodes.set(key, element);
    return element;
  }

  let ticker = null;
  let stale = false;

  // The clocks run only while someone can see them: a hidden popover (most
  // of the day) wakes nobody once a second.
  function runTicker() {
    if (ticker === null) ticker = win.setInterval(tick, TICK_MS);
  }
  function stopTicker() {
    win.clearInterval(ticker);
    ticker = null;
  }

  // Shown again: the clocks stood still while hidden and the state may have
  // moved on, so both are brought up to date before the first paint.
  function onVisibility() {
    if (doc.hidden) {
      stopTicker();
      return;
    }
    if (stale) {
      stale = false;
      render();
    } else {
      tick();
    }
    runTicker();
  }

  async function start() {
    if (doc.body && !handle.isConnected) doc.body.append(handle);
    try {
      state.pageSnapshot = await invoke('snapshot');
    } catch {
      return false;
    }
    render();
    try {
      await listen('timer://state', (payload) => {
        state.pageSnapshot = payload;
        // A hidden popover takes the news without building a screen nobody
        // sees; it renders once it shows again.
        if (doc.hidden) stale = true;
        else render();
      });
    } catch {
      lost = true;
      render();
      return false;
    }
    if (!doc.hidden) runTicker();
    doc.addEventListener('visibilitychange', onVisibility);
    win.addEventListener('keydown', onModifierKey, true);
    win.addEventListener('keyup', onModifierKey, true);
    doc.addEventListener('keydown', onCaptureKey, true);
    doc.addEventListener('keydown', onKey);
    win.addEventListener('blur', onBlur);
    win.addEventListener('focus', onFocus);
    // A window shown and focused while the page was still starting had its
    // focus event before the handler was there.
    if (doc.hasFocus()) onFocus();
    return true;
  }

  function stop() {
    stopTicker();
    doc.removeEventListener('visibilitychange', onVisibility);
    win.clearTimeout(toastTimer);
    win.clearTimeout(searchTimer);
    win.removeEventListener('keydown', onModifierKey, true);
    win.removeEventListener('keyup', onModifierKey, true);
    doc.removeEventListener('keydown', onCaptureKey, true);
    doc.removeEventListener('keydown', onKey);
    win.removeEventListener('blur', onBlur);
    win.removeEventListener('focus', onFocus);
    handle.remove();
  }

  const page = {
    state, start, stop, render, tick, act, say, change, live, invoke,
    busy: () => busy,
    toast: () => toast,
    startTimer, stopTimer, moveTicket, setTodoTime, rowAction, chipAction, openTarget, openLink, appLink,
    search,
  };
  return page;
}
