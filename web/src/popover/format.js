// Every number and sentence the popover shows: service time, clocks, the
// formats, the week's guidance, and the texts for replies and error codes.
// Pure functions of their arguments (the clock times also of the locale and
// time zone).

const MINUTE = 60_000;
const HOUR = 3_600_000;

const isNumber = (value) => typeof value === 'number' && Number.isFinite(value);
const isText = (value) => typeof value === 'string';
const numberOr = (value, fallback) => (isNumber(value) ? value : fallback);
const pad2 = (n) => String(n).padStart(2, '0');

const RFC3339 = /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|([+-])(\d{2}):(\d{2}))$/;

const DAYS_IN_MONTH = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
const isLeap = (year) => (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
const daysIn = (year, month) => (month === 2 && isLeap(year) ? 29 : DAYS_IN_MONTH[month - 1]);

// Milliseconds since the epoch of an RFC 3339 time, or NaN. It refuses what
// the native side's reader refuses (a day the month lacks, an offset past
// 23:59), so both read a clock alike.
export function parseTime(text) {
  const match = isText(text) ? RFC3339.exec(text) : null;
  if (!match) return NaN;
  const [, y, mo, d, hh, mm, ss, fraction, zone, sign, oh, om] = match;
  if (+mo < 1 || +mo > 12 || +d < 1 || +d > daysIn(+y, +mo) || +hh > 23 || +mm > 59 || +ss > 60) return NaN;
  if (zone !== 'Z' && zone !== 'z' && (+oh > 23 || +om > 59)) return NaN;
  const millis = fraction ? Math.floor(Number(`0${fraction}`) * 1000) : 0;
  // Set field by field: Date.UTC would read the years 0 to 99 as 1900 to 1999.
  const date = new Date(0);
  date.setUTCFullYear(+y, +mo - 1, +d);
  date.setUTCHours(+hh, +mm, +ss, millis);
  let ms = date.getTime();
  if (zone !== 'Z' && zone !== 'z') ms -= (sign === '-' ? -1 : 1) * (+oh * 60 + +om) * MINUTE;
  return ms;
}

// ---- Service time and clocks

export function readClock(clock, asOf, t) {
  const rate = numberOr(clock?.rate, 0);
  if (clock?.resetsAt !== null && clock?.resetsAt !== undefined) {
    const resetsAt = parseTime(clock.resetsAt);
    if (!Number.isNaN(resetsAt) && t >= resetsAt) return Math.max(0, rate * (t - resetsAt));
  }
  return Math.max(0, numberOr(clock?.ms, 0) + rate * (t - asOf));
}

// Service time for a view received at `receivedAt` (local milliseconds). A
// view without a readable "asOf" is taken as made when it arrived.
export function serverClock(view, receivedAt) {
  const parsed = parseTime(view?.asOf);
  const asOf = Number.isNaN(parsed) ? receivedAt : parsed;
  const serverNow = (now) => now - (receivedAt - asOf);
  return { serverNow, read: (clock, now) => readClock(clock, asOf, serverNow(now)) };
}

// ---- Formats

const wholeSeconds = (ms) => Math.max(0, Math.floor(numberOr(ms, 0) / 1000));

export function formatElapsed(ms) {
  const s = wholeSeconds(ms);
  return `${Math.floor(s / 3600)}:${pad2(Math.floor(s / 60) % 60)}:${pad2(s % 60)}`;
}

export function formatShort(ms) {
  const m = Math.floor(numberOr(ms, 0) / MINUTE);
  if (m < 1) return '<1m';
  const h = Math.floor(m / 60);
  if (h === 0) return `${m}m`;
  return m % 60 !== 0 ? `${h}h ${m % 60}m` : `${h}h`;
}

export function formatHoursMinutes(ms) {
  const m = Math.max(0, Math.floor(numberOr(ms, 0) / MINUTE));
  return `${Math.floor(m / 60)}:${pad2(m % 60)}`;
}

const QUARTERS = ['', '¼', '½', '¾'];

export function formatQuarterHours(hours) {
  const q = Math.floor(numberOr(hours, 0) * 4 + 0.5);
  const whole = Math.floor(q / 4);
  const fraction = QUARTERS[((q % 4) + 4) % 4];
  return `${whole === 0 && fraction ? '' : whole}${fraction}h`;
}

// The time of day in the given (default: the system's) locale and time zone.
export function formatClockTime(time, locales = undefined) {
  const ms = parseTime(time);
  if (Number.isNaN(ms)) return '';
  return new Date(ms).toLocaleTimeString(locales, { hour: 'numeric', minute: '2-digit' });
}

// The space before the day half may be the narrow no-break space that newer
// ICU data writes ("9:00\u202fAM"); it goes with the marker, or the start
// would keep a stray space before the dash.
const DAY_HALF_MARK = /[ \u202f\u00a0]?[AaPp]\.?[Mm]\.?$/;

// "9:00 AM", "10:00 AM" -> "9:00 – 10:00 AM": a day half shared by both ends
// is written once.
export function joinClockTimes(a, b) {
  const marker = DAY_HALF_MARK.exec(b)?.[0];
  const start = marker && a.endsWith(marker) ? a.slice(0, -marker.length) : a;
  return `${start} – ${b}`;
}

export function formatRange(start, end, locales = undefined) {
  return joinClockTimes(formatClockTime(start, locales), formatClockTime(end, locales));
}

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October',
  'November', 'December'];

export function weekdayOf(date) {
  const noon = parseTime(`${date}T12:00:00Z`);
  return Number.isNaN(noon) ? '' : WEEKDAYS[new Date(noon).getUTCDay()];
}

export function monthName(month) {
  const digits = isText(month) ? month.slice(5, 7) : '';
  const n = /^\d\d$/.test(digits) ? Number(digits) : 0;
  return n >= 1 && n <= 12 ? MONTHS[n - 1] : month;
}

// ---- Guidance

const clamp01 = (x) => (Number.isNaN(x) ? 0 : Math.min(1, Math.max(0, x)));

export function paceFraction(workdays, t) {
  if (!Array.isArray(workdays) || workdays.length === 0) return 1;
  let sum = 0;
  for (const day of workdays) {
    const start = parseTime(day?.start);
    const end = parseTime(day?.end);
    sum += clamp01((t - start) / Math.max(1, end - start));
  }
  return sum / workdays.length;
}

export function guidanceState(tracked, guided, pace) {
  if (tracked > guided + MINUTE) return { state: 'over', ms: tracked - guided };
  if (tracked >= guided - MINUTE) return { state: 'met', ms: 0 };
  const left = guided - tracked;
  return { state: tracked >= guided * pace - HOUR ? 'onPace' : 'behind', ms: left };
}

export function weekNote(verdict, wholeWeek) {
  const span = formatShort(verdict.ms);
  switch (verdict.state) {
    case 'over':
      return `${span} over`;
    case 'met':
      return wholeWeek ? 'Week met' : 'Met';
    case 'behind':
      return wholeWeek ? `Behind · ${span} left` : `${span} left · behind`;
    default:
      return wholeWeek ? `On pace · ${span} left` : `${span} left`;
  }
}

const listOf = (value) => (Array.isArray(value) ? value : []);
const fillOf = (tracked, guided) => (guided > 0 ? Math.min(1, tracked / guided) : 1);

// A month whose counts are missing keeps its name but not its share of the
// week, so the note never reads "undefined".
function footnoteOf(given, projects) {
  const months = given.filter((month) => isText(month?.month));
  if (months.length === 0) return undefined;
  const share = (month, name) =>
    isNumber(month.inWeek) && isNumber(month.workdays) ? `${month.inWeek} of ${name}'s ${month.workdays} workdays` : undefined;
  if (months.length === 1) {
    const only = months[0];
    const name = monthName(only.month);
    const hours = projects
      .map((project) => listOf(project?.hours).find((entry) => entry?.month === only.month)?.hours)
      .filter((hours) => isNumber(hours) && hours !== 0)
      .map(formatQuarterHours)
      .join(', ');
    const part = share(only, name);
    return `From your ${name} guidance${hours ? ` (${hours})` : ''}.${part ? ` This week holds ${part}.` : ''}`;
  }
  const names = months.map((month) => monthName(month.month));
  const shares = months.map((month, k) => share(month, names[k])).filter(Boolean);
  return `From your ${names.join(' and ')} guidance.${shares.length ? ` This week holds ${shares.join(' and ')}.` : ''}`;
}

// The week block: tracked against guided time, for the week and per project.
// `read` gives a clock's value now; `t` is the service moment.
export function weekSummary(view, read, t) {
  const guidance = view?.weekGuidance;
  const guided = listOf(guidance?.projects);
  if (guided.length === 0) {
    return {
      text: formatHoursMinutes(read(view?.week)), guided: undefined, note: 'No guidance this week', tone: 'none',
      fill: 0, pace: 0, projects: [], footnote: undefined,
    };
  }
  const pace = paceFraction(guidance.workdays, t);
  let total = 0;
  let totalGuided = 0;
  const projects = guided.map((project) => {
    const tracked = read(project?.tracked);
    const guidedMs = numberOr(project?.guidedMs, 0);
    total += tracked;
    totalGuided += guidedMs;
    const verdict = guidanceState(tracked, guidedMs, pace);
    return {
      id: project?.id,
      name: project?.name,
      text: `${formatHoursMinutes(tracked)} / ${formatQuarterHours(guidedMs / HOUR)}`,
      note: weekNote(verdict, false),
      tone: verdict.state,
      fill: fillOf(tracked, guidedMs),
    };
  });
  const verdict = guidanceState(total, totalGuided, pace);
  return {
    text: formatHoursMinutes(total),
    guided: formatQuarterHours(totalGuided / HOUR),
    note: weekNote(verdict, true),
    tone: verdict.state,
    fill: fillOf(total, totalGuided),
    pace,
    projects,
    footnote: footnoteOf(listOf(guidance.months), guided),
  };
}

// ---- Sentences

export function pausedText(project, lead, pauseNotice, held) {
  if (pauseNotice === 'budget' && !held) {
    const talk = lead ? `Talk to ${lead}, the project lead,` : 'Talk to an admin';
    return `${project} is paused: it reached its monthly budget, so timers on it are stopped. ${talk} before doing more.`;
  }
  return `${project} is on hold: timers on it are stopped for now. Ask an admin before doing more.`;
}

export function guidanceText(project, lead, guided) {
  const hours = Math.round((numberOr(guided, 0) / HOUR) * 100) / 100;
  return `You've used your ${hours}h on ${project} this month. Ask ${lead || "the project's lead"} for more time before doing more.`;
}

const NO_ACTIVITY = 'Pick an activity first, or make it personal.';

export function activityText(reason, name) {
  const trimmed = isText(name) ? name.trim() : '';
  const activity = trimmed || 'This activity';
  if (reason === 'needs_project') return `${activity} needs a project. Pick one first.`;
  if (reason === 'no_project') return `${activity} is never on a project.`;
  return NO_ACTIVITY;
}

export function periodText(reason) {
  return reason === 'locked'
    ? "You already submitted the pay period that includes today, so it can't take more time. Ask an admin to send it back, or track again when the next period starts."
    : "The pay period that includes today is approved, so it can't take more time. An admin has to reopen it first.";
}

// Names that the service left out or sent in another shape are skipped, so
// a message never names "undefined".
export function runningName(item) {
  const text = (value) => (isText(value) && value !== '' ? value : undefined);
  if (!item) return 'your timer';
  const meeting = text(item.meeting?.name);
  if (meeting) return meeting;
  if (item.activity) {
    const first = text(item.todo?.name) || text(item.label);
    const parts = [first, text(item.activity.name), text(item.project?.name)].filter(Boolean);
    if (parts.length) return parts.join(' · ');
  }
  if (item.personal === true) {
    const todo = text(item.todo?.name);
    return todo ? `${todo} · personal, only for you` : 'Personal time · only for you';
  }
  return text(item.ticket?.name) || text(item.todo?.name) || text(item.project?.name) || 'your timer';
}

// ---- Toasts

const info = (text) => ({ tone: 'info', text });
const error = (text) => ({ tone: 'error', text });
const bodyOf = (reply) => (typeof reply?.body === 'object' && reply.body !== null ? reply.body : {});
const textOr = (value, fallback) => (isText(value) ? value : fallback);
const NOT_KEPT = 'under a minute, not kept';

export function startMessage(reply, how, pauseNotice) {
  const status = reply?.status;
  const body = bodyOf(reply);
  const reason = body.reason;
  if (status === 200 && body.ok === true) {
    const name = runningName(body.timer?.running);
    if (how === 'resume') return info(`Resumed · ${name}`);
    if (!isNumber(body.savedMs)) return info(`Timer started · ${name}`);
    const kept = body.savedMs === 0 ? NOT_KEPT : `${formatElapsed(body.savedMs)} saved`;
    return info(`Switched timer · ${kept} · ${name}`);
  }
  if (status === 409) {
    const project = textOr(body.projectName, 'This project');
    const lead = textOr(body.leadName, undefined);
    if (reason === 'paused') return error(pausedText(project, lead, pauseNotice, body.held === true));
    if (reason === 'guidance') return error(guidanceText(project, lead, numberOr(body.guidedMs, 0)));
    if (reason === 'needs_project' || reason === 'no_project' || reason === 'needs_activity') {
      return error(activityText(reason, textOr(body.activityName, undefined)));
    }
    if (reason === 'no_choice') return error(NO_ACTIVITY);
    if (reason === 'locked' || reason === 'final') return error(periodText(reason));
  }
  if (status === 403 && body.error === 'plan') return error("Your workspace's plan doesn't include Time.");
  if (reason === 'nothing_paused') return null;
  if (reason === 'busy') return error('Another timer just started. Try again.');
  if (status === 403) return error("You can't time that.");
  return error('The timer could not start. Try again.');
}

export function stopMessage(reply, pause, running) {
  if (reply?.status !== 200) {
    return error(pause ? 'The timer could not pause. Try again.' : 'The timer could not stop. Try again.');
  }
  const saved = bodyOf(reply).savedMs;
  if (!isNumber(saved)) return null;
  const personal = running?.personal === true;
  const elapsed = formatElapsed(saved);
  const amount = (otherwise) => (saved === 0 ? NOT_KEPT : otherwise);
  if (pause) {
    return info(`Paused · ${amount(personal ? `${elapsed} of personal time` : `${elapsed} added to your timesheet`)} · resume from here`);
  }
  if (personal) return info(`Stopped · ${amount(`${elapsed} of personal time, kept off your timesheet`)}`);
  return info(`Stopped · ${amount(`${elapsed} added to your timesheet`)}`);
}

export function moveMessage(result, status) {
  return result === 'moved' ? info(`Moved to ${status}`) : info(`Add what ${status} needs in Morva's window, and it moves.`);
}

const ERRORS = new Map([
  ['plan', "Your workspace's plan doesn't include Today."],
  ['bad_title', 'Write the to-do first.'],
  ['bad_body', 'Write something first, up to 2,000 characters.'],
  ['plan_full', 'Today is full: 40 is the most a day holds.'],
  ['not_found', "That's gone, or it isn't one you see any more."],
  ['new_day', "A new day started. Here's today."],
  ['slow_down', "That's a lot at once. Wait a minute, then try again."],
  ['not_yours', "It didn't go through: that isn't yours to change."],
  ['permission', "It didn't go through: you can't move that one."],
  ['invalid_status', "It didn't go through: that status is not available for this list. Open Morva to move it."],
  ['no_token', "It didn't go through: connect your ClickUp account first."],
  ['rate_limit', 'ClickUp asked for a short break. Try again in a minute.'],
  ['unavailable', "ClickUp didn't answer. Try again in a moment."],
]);

export function errorMessage(value) {
  const code = isText(value) ? value : '';
  if (ERRORS.has(code)) return error(ERRORS.get(code));
  return error(code.includes(' ') ? code : "That didn't go through. Try again.");
}

// ---- Status colours

const HEX = /^#[0-9a-fA-F]{6}$/;
const toLinear = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
const fromLinear = (c) => (c <= 0.0031308 ? 12.92 * c : 1.055 * c ** (1 / 2.4) - 0.055);

function linearChannels(hex) {
  return [1, 3, 5].map((k) => toLinear(parseInt(hex.slice(k, k + 2), 16) / 255));
}

function toOklab([r, g, b]) {
  const l = Math.cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const m = Math.cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const s = Math.cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return [
    0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
    1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
    0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s,
  ];
}

function fromOklab([L, a, b]) {
  const l = (L + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m = (L - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s = (L - 0.0894841775 * a - 1.291485548 * b) ** 3;
  return [
    4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
    -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s,
  ];
}

const LIFTED = 0.75;
const inGamut = (channels) => channels.every((c) => c >= -0.000001 && c <= 1.000001);

// A status colour light enough for text on the dark surfaces: the same hue
// with its OKLab lightness raised to 0.75, chroma reduced until it fits sRGB.
export function liftStatusColour(colour) {
  if (!isText(colour) || !HEX.test(colour)) return colour;
  const [L, a, b] = toOklab(linearChannels(colour));
  if (L >= LIFTED) return colour;
  let k = 1;
  if (!inGamut(fromOklab([LIFTED, a, b]))) {
    let low = 0;
    let high = 1;
    for (let step = 0; step < 20; step++) {
      const middle = (low + high) / 2;
      if (inGamut(fromOklab([LIFTED, a * middle, b * middle]))) low = middle;
      else high = middle;
    }
    k = low;
  }
  const channels = fromOklab([LIFTED, a * k, b * k]);
  return `#${channels
    .map((c) => Math.round(fromLinear(Math.min(1, Math.max(0, c))) * 255).toString(16).padStart(2, '0'))
    .join('')}`;
}

// The text colour on a chip filled with `colour`: white or black, whichever
// contrasts more (white on a tie).
export function inkFor(colour) {
  if (!isText(colour) || !HEX.test(colour)) return '#ffffff';
  const [r, g, b] = linearChannels(colour);
  const y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return 1.05 / (y + 0.05) >= (y + 0.05) / 0.05 ? '#ffffff' : '#000000';
}
