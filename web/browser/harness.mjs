// Runs the built popover page in Debian's chromium, served by the program's
// own asset server (so its content security policy is the real one), with a
// stand-in native bridge that answers commands from a table, holds answers
// back on request and delivers snapshots.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

export async function startServer() {
  const program = process.env.MORVA_PAGE_SERVER;
  if (!program) throw new Error('MORVA_PAGE_SERVER names the page server to run');
  const child = spawn(program, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const [first] = await once(lines, 'line');
  return { url: `http://127.0.0.1:${Number(first)}`, stop: () => child.kill() };
}

// The page server and the browser for one test file: started before its
// tests, ended after them. Read `server` and `browser` inside the tests.
export function servedBrowser() {
  const shared = { server: null, browser: null };
  before(async () => {
    shared.server = await startServer();
    shared.browser = await launch();
  });
  after(async () => {
    await shared.browser?.close();
    shared.server?.stop();
  });
  return shared;
}

// Collects the page's console errors and uncaught exceptions.
export function problemsOf(page) {
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(String(error)));
  return problems;
}

export function launch() {
  return chromium.launch({
    executablePath: process.env.MORVA_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--font-render-hinting=none'],
  });
}

// The bridge, installed before the page's scripts. `answers` maps a command
// to {value}, {reject} or {hold: true}; anything else resolves with null.
function installBridge(answers) {
  const calls = [];
  const held = [];
  let deliver = null;
  window.__mock = {
    calls,
    held,
    emit: (snapshot) => deliver(structuredClone(snapshot)),
    release: (index, value) => held[index].resolve(value),
    refuse: (index, value) => held[index].reject(value),
    set: (command, answer) => { answers[command] = answer; },
  };
  window.__MORVA__ = {
    invoke(command, args) {
      calls.push([command, structuredClone(args ?? {})]);
      const answer = answers[command];
      if (answer?.hold) return new Promise((resolve, reject) => held.push({ command, resolve, reject }));
      if (answer && 'reject' in answer) return Promise.reject(answer.reject);
      return Promise.resolve(answer && 'value' in answer ? structuredClone(answer.value) : null);
    },
    listen(event, handler) {
      if (event === 'timer://state') deliver = handler;
      if (answers.listen?.reject) return Promise.reject(answers.listen.reject);
      return Promise.resolve(() => {});
    },
  };
}

// Opens the popover page on `snapshot`; the page's clock is Playwright's,
// running from `time`, or with `held` standing at `time` from the page's
// first script until the test moves it, so that no step of a busy machine
// counts as the page's time.
export async function openPage(browser, server, snapshot, { answers = {}, time, held = false, colorScheme = 'dark', height = 560, locale = 'en-US' } = {}) {
  const context = await browser.newContext({
    viewport: { width: 340, height },
    colorScheme,
    timezoneId: 'UTC',
    locale,
  });
  const page = await context.newPage();
  const problems = problemsOf(page);
  if (held) {
    // The blank page before the load runs its clock from the install: a
    // minute later is a moment it cannot have passed yet. The page that
    // loads takes the clock as paused there.
    await page.clock.install({ time: time - 60_000 });
    await page.clock.pauseAt(time);
  } else if (time !== undefined) {
    await page.clock.install({ time });
  }
  await page.addInitScript(installBridge, { snapshot: { value: snapshot }, ...answers });
  await page.goto(`${server.url}/index.html`);
  await page.locator('#app > *').first().waitFor();
  return { page, context, problems, calls: () => page.evaluate(() => window.__mock.calls) };
}
