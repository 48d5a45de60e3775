import { describe, expect, test } from 'vitest';
import {
  activityText, errorMessage, formatClockTime, formatElapsed, formatHoursMinutes, formatQuarterHours, formatRange,
  formatShort, guidanceState, guidanceText, inkFor, joinClockTimes, liftStatusColour, monthName, moveMessage,
  paceFraction, parseTime, pausedText, periodText, readClock, runningName, serverClock, startMessage, stopMessage,
  weekNote, weekSummary, weekdayOf,
} from '../src/popover/format.js';

const H = 3_600_000;
const M = 60_000;
const at = (text) => Date.parse(text);

describe('time formats', () => {
  test.each([
    [3_723_000, '1:02:03'],
    [59_999, '0:00:59'],
    [-5_000, '0:00:00'],
    [100 * H, '100:00:00'],
    [NaN, '0:00:00'],
  ])('formatElapsed(%s) = %s', (ms, text) => expect(formatElapsed(ms)).toBe(text));

  test.each([
    [59_999, '<1m'],
    [60_000, '1m'],
    [59 * M, '59m'],
    [H, '1h'],
    [5_400_000, '1h 30m'],
    [-H, '<1m'],
  ])('formatShort(%s) = %s', (ms, text) => expect(formatShort(ms)).toBe(text));

  test.each([
    [0, '0:00'],
    [5_400_000, '1:30'],
    [-M, '0:00'],
    [12 * H + 5 * M + 59_999, '12:05'],
  ])('formatHoursMinutes(%s) = %s', (ms, text) => expect(formatHoursMinutes(ms)).toBe(text));

  test.each([
    [0.25, '¼h'],
    [1.5, '1½h'],
    [2, '2h'],
    [0, '0h'],
    [0.1, '0h'],
    [0.125, '¼h'],
    [7.9, '8h'],
    [2.75, '2¾h'],
  ])('formatQuarterHours(%s) = %s', (hours, text) => expect(formatQuarterHours(hours)).toBe(text));

  test.each([
    ['9:00 AM', '10:00 AM', '9:00 – 10:00 AM'],
    ['11:30 AM', '12:30 PM', '11:30 AM – 12:30 PM'],
    ['09:00', '10:00', '09:00 – 10:00'],
    ['9:00 a.m.', '10:00 a.m.', '9:00 – 10:00 a.m.'],
    ['9:00pm', '10:00pm', '9:00 – 10:00pm'],
    ['9:00\u202fAM', '10:00\u202fAM', '9:00 – 10:00\u202fAM'],
    ['11:30\u202fAM', '12:30\u202fPM', '11:30\u202fAM – 12:30\u202fPM'],
  ])('joinClockTimes(%s, %s) = %s', (a, b, text) => expect(joinClockTimes(a, b)).toBe(text));

  test('clock times follow the locale in the pinned time zone', () => {
    expect(formatClockTime('2024-03-05T09:05:00Z', 'en-US')).toMatch(/^9:05\sAM$/);
    expect(formatClockTime('2024-03-05T21:05:00+02:00', 'en-US')).toMatch(/^7:05\sPM$/);
    expect(formatRange('2024-03-05T09:00:00Z', '2024-03-05T10:30:00Z', 'de-DE')).toMatch(/^0?9:00 – 10:30$/);
    expect(formatRange('2024-03-05T09:00:00Z', '2024-03-05T10:30:00Z', 'en-US')).toMatch(/^9:00 – 10:30\sAM$/);
    expect(formatClockTime('not a time')).toBe('');
  });

  test.each([
    ['2024-03-03', 'Sun'],
    ['2024-03-09', 'Sat'],
    ['2024-02-29', 'Thu'],
    ['garbage', ''],
  ])('weekdayOf(%s) = %s', (date, day) => expect(weekdayOf(date)).toBe(day));

  test.each([
    ['2024-01', 'January'],
    ['2024-12', 'December'],
    ['2024-13', '2024-13'],
    ['2024-00', '2024-00'],
    ['2024-x1', '2024-x1'],
  ])('monthName(%s) = %s', (month, name) => expect(monthName(month)).toBe(name));

  test.each([
    ['2024-03-05T09:05:00Z', at('2024-03-05T09:05:00Z')],
    ['2024-03-05T09:05:00.250+01:30', at('2024-03-05T07:35:00.250Z')],
    ['2024-03-05t09:05:00z', at('2024-03-05T09:05:00Z')],
    ['2024-02-29T00:00:00Z', at('2024-02-29T00:00:00Z')],
    ['0050-01-01T00:00:00Z', at('0050-01-01T00:00:00Z')],
    ['2024-03-05T09:05:60Z', at('2024-03-05T09:06:00Z')],
    // What the native side's reader refuses, the page refuses too.
    ['2023-02-29T00:00:00Z', NaN],
    ['2024-04-31T00:00:00Z', NaN],
    ['2024-03-05T09:05:00+24:00', NaN],
    ['2024-03-05T09:05:00-05:60', NaN],
    ['2024-03-05', NaN],
    ['March 5 2024', NaN],
    [undefined, NaN],
  ])('parseTime(%s)', (text, ms) => expect(parseTime(text)).toBe(ms));
});

describe('clocks', () => {
  const asOf = at('2024-03-05T10:00:00Z');

  test.each([
    ['grows at its rate', { ms: 1000, rate: 1, resetsAt: null }, asOf + 5000, 6000],
    ['a stopped clock keeps its amount', { ms: 1000, rate: 0, resetsAt: null }, asOf + 5000, 1000],
    ['never below zero', { ms: 1000, rate: 1, resetsAt: null }, asOf - 5000, 0],
    ['counts only from a passed reset', { ms: 99_000, rate: 1, resetsAt: '2024-03-05T10:00:02Z' }, asOf + 5000, 3000],
    ['ignores a reset still to come', { ms: 1000, rate: 1, resetsAt: '2024-03-05T11:00:00Z' }, asOf + 5000, 6000],
    ['ignores an unreadable reset', { ms: 1000, rate: 1, resetsAt: 'soon' }, asOf + 5000, 6000],
    ['ignores a reset on a day that does not exist', { ms: 1000, rate: 1, resetsAt: '2024-02-30T10:00:00Z' }, asOf + 5000,
      6000],
  ])('readClock %s', (_, clock, t, ms) => expect(readClock(clock, asOf, t)).toBe(ms));

  test('serverClock reads in service time, shifted by the arrival delay', () => {
    const receivedAt = asOf + 2000; // the local clock runs 2 s ahead of the service
    const { serverNow, read } = serverClock({ asOf: '2024-03-05T10:00:00Z' }, receivedAt);
    expect(serverNow(receivedAt + 10_000)).toBe(asOf + 10_000);
    expect(read({ ms: 500, rate: 1, resetsAt: null }, receivedAt + 10_000)).toBe(10_500);
  });
});

describe('guidance', () => {
  const day = (d) => ({ start: `2024-03-0${d}T09:00:00Z`, end: `2024-03-0${d}T17:00:00Z` });

  test('pace is the share of the week\'s working time that has passed', () => {
    expect(paceFraction([], 0)).toBe(1);
    expect(paceFraction(undefined, 0)).toBe(1);
    expect(paceFraction([day(4), day(5)], at('2024-03-04T13:00:00Z'))).toBe(0.25);
    expect(paceFraction([day(4), day(5)], at('2024-03-06T00:00:00Z'))).toBe(1);
    expect(paceFraction([day(4), day(5)], at('2024-03-01T00:00:00Z'))).toBe(0);
  });

  test.each([
    [40 * H + M, 1, { state: 'met', ms: 0 }],
    [40 * H + M + 1, 1, { state: 'over', ms: 60_001 }],
    [40 * H - M, 1, { state: 'met', ms: 0 }],
    [19 * H, 0.5, { state: 'onPace', ms: 21 * H }],
    [18 * H + 59 * M, 0.5, { state: 'behind', ms: 21 * H + M }],
  ])('guidanceState(%s of 40h, pace %s)', (tracked, pace, verdict) =>
    expect(guidanceState(tracked, 40 * H, pace)).toEqual(verdict));

  test.each([
    [{ state: 'over', ms: 90 * M }, true, '1h 30m over'],
    [{ state: 'over', ms: 90 * M }, false, '1h 30m over'],
    [{ state: 'met', ms: 0 }, true, 'Week met'],
    [{ state: 'met', ms: 0 }, false, 'Met'],
    [{ state: 'behind', ms: 2 * H }, true, 'Behind · 2h left'],
    [{ state: 'behind', ms: 2 * H }, false, '2h left · behind'],
    [{ state: 'onPace', ms: 30 * M }, true, 'On pace · 30m left'],
    [{ state: 'onPace', ms: 30 * M }, false, '30m left'],
  ])('weekNote(%o, week %s) = %s', (verdict, week, text) => expect(weekNote(verdict, week)).toBe(text));

  const fixed = (ms) => ({ ms, rate: 0, resetsAt: null });
  const read = (clock) => clock.ms;

  test.each([
    ['no guidance', undefined],
    ['null guidance', null],
    ['guidance without projects', { projects: [], workdays: [], months: [] }],
  ])('a week with %s shows the whole week', (_, weekGuidance) => {
    expect(weekSummary({ week: fixed(5 * H + 7 * M), weekGuidance }, read, 0)).toEqual({
      text: '5:07', guided: undefined, note: 'No guidance this week', tone: 'none', fill: 0, pace: 0, projects: [],
      footnote: undefined,
    });
  });

  test('a guided week sums its projects and explains one month', () => {
    const view = {
      week: fixed(99 * H),
      weekGuidance: {
        projects: [
          { id: 'a', name: 'Atlas', tracked: fixed(10 * H), guidedMs: 8 * H, hours: [{ month: '2024-03', hours: 34.5 }] },
          { id: 'b', name: 'Beacon', tracked: fixed(2 * H), guidedMs: 12 * H, hours: [{ month: '2024-03', hours: 0 }] },
          { id: 'c', name: 'Comet', tracked: fixed(H), guidedMs: 0, hours: [{ month: '2024-03', hours: 10.25 }] },
        ],
        workdays: [day(4), day(5)],
        months: [{ month: '2024-03', inWeek: 5, workdays: 21 }],
      },
    };
    const summary = weekSummary(view, read, at('2024-03-05T17:00:00Z'));
    expect(summary).toEqual({
      text: '13:00',
      guided: '20h',
      note: 'Behind · 7h left',
      tone: 'behind',
      fill: 13 / 20,
      pace: 1,
      projects: [
        { id: 'a', name: 'Atlas', text: '10:00 / 8h', note: '2h over', tone: 'over', fill: 1 },
        { id: 'b', name: 'Beacon', text: '2:00 / 12h', note: '10h left · behind', tone: 'behind', fill: 2 / 12 },
        { id: 'c', name: 'Comet', text: '1:00 / 0h', note: '1h over', tone: 'over', fill: 1 },
      ],
      footnote: 'From your March guidance (34½h, 10¼h). This week holds 5 of March\'s 21 workdays.',
    });
  });

  test('a week across two months names both', () => {
    const view = {
      weekGuidance: {
        projects: [{ id: 'a', name: 'Atlas', tracked: fixed(0), guidedMs: H, hours: [] }],
        workdays: [],
        months: [{ month: '2024-02', inWeek: 2, workdays: 21 }, { month: '2024-03', inWeek: 3, workdays: 21 }],
      },
    };
    expect(weekSummary(view, read, 0).footnote).toBe(
      "From your February and March guidance. This week holds 2 of February's 21 workdays and 3 of March's 21 workdays.");
  });

  test.each([
    ['one month without counts', [{ month: '2024-03' }], 'From your March guidance.'],
    ['two months, one without counts', [{ month: '2024-02', inWeek: 2, workdays: 20 }, { month: '2024-03', inWeek: null }],
      "From your February and March guidance. This week holds 2 of February's 20 workdays."],
    ['a month without its name', [{ inWeek: 2, workdays: 20 }], undefined],
  ])('a footnote from %s leaves the missing part out', (_, months, footnote) => {
    const view = { weekGuidance: { projects: [{ id: 'a', name: 'Atlas', tracked: fixed(0), guidedMs: H }], workdays: [], months } };
    expect(weekSummary(view, read, 0).footnote).toBe(footnote);
  });
});

describe('sentences', () => {
  test.each([
    ['Atlas', 'Ada', 'budget', false,
      'Atlas is paused: it reached its monthly budget, so timers on it are stopped. Talk to Ada, the project lead, before doing more.'],
    ['Atlas', undefined, 'budget', false,
      'Atlas is paused: it reached its monthly budget, so timers on it are stopped. Talk to an admin before doing more.'],
    ['Atlas', 'Ada', 'budget', true, 'Atlas is on hold: timers on it are stopped for now. Ask an admin before doing more.'],
    ['Atlas', 'Ada', 'other', false, 'Atlas is on hold: timers on it are stopped for now. Ask an admin before doing more.'],
  ])('pausedText(%s, %s, %s, held %s)', (project, lead, notice, held, text) =>
    expect(pausedText(project, lead, notice, held)).toBe(text));

  test.each([
    [7.5 * H, 'Ada', "You've used your 7.5h on Atlas this month. Ask Ada for more time before doing more."],
    [12 * H, undefined, "You've used your 12h on Atlas this month. Ask the project's lead for more time before doing more."],
    [H / 3, 'Ada', "You've used your 0.33h on Atlas this month. Ask Ada for more time before doing more."],
  ])('guidanceText(%s, %s)', (guided, lead, text) => expect(guidanceText('Atlas', lead, guided)).toBe(text));

  test.each([
    ['needs_project', ' Design ', 'Design needs a project. Pick one first.'],
    ['needs_project', '  ', 'This activity needs a project. Pick one first.'],
    ['no_project', undefined, 'This activity is never on a project.'],
    ['needs_activity', 'Design', 'Pick an activity first, or make it personal.'],
  ])('activityText(%s, %s)', (reason, name, text) => expect(activityText(reason, name)).toBe(text));

  test('periodText tells a submitted period from an approved one', () => {
    expect(periodText('locked')).toMatch(/^You already submitted the pay period/);
    expect(periodText('final')).toBe(
      "The pay period that includes today is approved, so it can't take more time. An admin has to reopen it first.");
  });

  test.each([
    ['nothing', null, 'your timer'],
    ['a meeting', { meeting: { name: 'Standup' }, ticket: { name: 'T' } }, 'Standup'],
    ['an activity with a to-do', { activity: { name: 'Design' }, todo: { name: 'Sketch' }, project: { name: 'Atlas' } },
      'Sketch · Design · Atlas'],
    ['an activity with a label', { activity: { name: 'Design' }, label: 'Review' }, 'Review · Design'],
    ['a bare activity', { activity: { name: 'Design' } }, 'Design'],
    ['personal time with a to-do', { personal: true, todo: { name: 'Read' } }, 'Read · personal, only for you'],
    ['personal time', { personal: true }, 'Personal time · only for you'],
    ['a ticket', { ticket: { name: 'Fix login' }, todo: { name: 'x' } }, 'Fix login'],
    ['a to-do', { todo: { name: 'Call' } }, 'Call'],
    ['a project', { project: { name: 'Atlas' } }, 'Atlas'],
    ['an empty item', {}, 'your timer'],
    ['a meeting without a name', { meeting: { id: 'm1' }, project: { name: 'Atlas' } }, 'Atlas'],
    ['a meeting named by a number', { meeting: { name: 7 } }, 'your timer'],
    ['an activity without names', { activity: { id: 'a' }, personal: true }, 'Personal time · only for you'],
  ])('runningName of %s', (_, item, text) => expect(runningName(item)).toBe(text));
});

describe('toasts', () => {
  const ok = (body) => ({ status: 200, body: { ok: true, timer: { running: { ticket: { name: 'Fix login' } } }, ...body } });
  const refused = (status, body) => ({ status, body });
  const info = (text) => ({ tone: 'info', text });
  const error = (text) => ({ tone: 'error', text });

  test.each([
    ['a start', ok({}), 'start', info('Timer started · Fix login')],
    ['a resume', ok({ savedMs: 5000 }), 'resume', info('Resumed · Fix login')],
    ['a switch', ok({ savedMs: 3_723_000 }), 'start', info('Switched timer · 1:02:03 saved · Fix login')],
    ['a switch that kept nothing', ok({ savedMs: 0 }), 'start', info('Switched timer · under a minute, not kept · Fix login')],
    ['a paused project', refused(409, { reason: 'paused', projectName: 'Atlas', leadName: 'Ada' }), 'start',
      error('Atlas is paused: it reached its monthly budget, so timers on it are stopped. Talk to Ada, the project lead, before doing more.')],
    ['a held project', refused(409, { reason: 'paused', held: true }), 'start',
      error('This project is on hold: timers on it are stopped for now. Ask an admin before doing more.')],
    ['used guidance', refused(409, { reason: 'guidance', projectName: 'Atlas', guidedMs: '8' }), 'start',
      error("You've used your 0h on Atlas this month. Ask the project's lead for more time before doing more.")],
    ['an activity without project', refused(409, { reason: 'needs_project', activityName: 'Design' }), 'start',
      error('Design needs a project. Pick one first.')],
    ['no choice', refused(409, { reason: 'no_choice' }), 'start', error('Pick an activity first, or make it personal.')],
    ['a final period', refused(409, { reason: 'final' }), 'start', error(periodText('final'))],
    ['no plan', refused(403, { error: 'plan' }), 'start', error("Your workspace's plan doesn't include Time.")],
    ['nothing paused', refused(409, { reason: 'nothing_paused' }), 'resume', null],
    ['a race', refused(500, { reason: 'busy' }), 'start', error('Another timer just started. Try again.')],
    ['a forbidden start', refused(403, {}), 'start', error("You can't time that.")],
    ['a 200 without ok', refused(200, {}), 'start', error('The timer could not start. Try again.')],
    ['no body', { status: 502, body: null }, 'start', error('The timer could not start. Try again.')],
  ])('startMessage for %s', (_, reply, how, toast) => expect(startMessage(reply, how, 'budget')).toEqual(toast));

  test.each([
    ['a failed pause', { status: 500 }, true, null, error('The timer could not pause. Try again.')],
    ['a failed stop', { status: 409 }, false, null, error('The timer could not stop. Try again.')],
    ['no saved amount', { status: 200, body: {} }, false, null, null],
    ['a stop that kept nothing', { status: 200, body: { savedMs: 0 } }, false, null,
      info('Stopped · under a minute, not kept')],
    ['a stop', { status: 200, body: { savedMs: 3_723_000 } }, false, { ticket: {} },
      info('Stopped · 1:02:03 added to your timesheet')],
    ['a personal stop', { status: 200, body: { savedMs: 60_000 } }, false, { personal: true },
      info('Stopped · 0:01:00 of personal time, kept off your timesheet')],
    ['a pause', { status: 200, body: { savedMs: 60_000 } }, true, {},
      info('Paused · 0:01:00 added to your timesheet · resume from here')],
    ['a personal pause', { status: 200, body: { savedMs: 60_000 } }, true, { personal: true },
      info('Paused · 0:01:00 of personal time · resume from here')],
    ['a pause that kept nothing', { status: 200, body: { savedMs: 0 } }, true, { personal: true },
      info('Paused · under a minute, not kept · resume from here')],
  ])('stopMessage for %s', (_, reply, pause, running, toast) => expect(stopMessage(reply, pause, running)).toEqual(toast));

  test('moveMessage', () => {
    expect(moveMessage('moved', 'Review')).toEqual(info('Moved to Review'));
    expect(moveMessage('opened', 'Review')).toEqual(info("Add what Review needs in Morva's window, and it moves."));
  });

  test.each([
    ['bad_title', 'Write the to-do first.'],
    ['plan', "Your workspace's plan doesn't include Today."],
    ['unavailable', "ClickUp didn't answer. Try again in a moment."],
    ["That link isn't Morva's.", "That link isn't Morva's."],
    ['oops', "That didn't go through. Try again."],
    [42, "That didn't go through. Try again."],
    [undefined, "That didn't go through. Try again."],
    ['constructor', "That didn't go through. Try again."],
  ])('errorMessage(%s)', (value, text) => expect(errorMessage(value)).toEqual(error(text)));
});

describe('status colours', () => {
  test.each([
    ['#000000', '#aeaeae'],
    ['#0000ff', '#84acff'],
    ['#ff0000', '#ff8575'],
    ['#FF0000', '#ff8575'],
    ['#ffd700', '#ffd700'],
    ['red', 'red'],
    ['#fff', '#fff'],
  ])('liftStatusColour(%s) = %s', (colour, lifted) => expect(liftStatusColour(colour)).toBe(lifted));

  test.each([
    ['#777777', '#000000'],
    ['#1e3a8a', '#ffffff'],
    ['#ffffff', '#000000'],
    ['red', '#ffffff'],
  ])('inkFor(%s) = %s', (colour, ink) => expect(inkFor(colour)).toBe(ink));
});
