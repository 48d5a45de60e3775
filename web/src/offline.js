// The offline page: names the server that did not answer and offers one
// button that loads the page that was meant to show. In the main window the
// navigation gate takes that load over and checks the service again first.
import { h, m } from './tokens.js';
import './offline.css';

export const RETRY_MS = 6000;

// The page meant to load, from "to": only an absolute http(s) URL counts.
export function targetOf(search) {
  const raw = new URLSearchParams(search).get('to');
  if (!raw) return null;
  let url;
  try {
    url = new URL(raw);
  } catch {
    return null;
  }
  return url.protocol === 'https:' || url.protocol === 'http:' ? url.href : null;
}

// The host and, when it is not the scheme's default, the port.
export function hostText(target) {
  return target ? new URL(target).host : 'Morva';
}

// Fills `root` with the card; `go` loads a URL, `later` runs a function after
// a delay (the window's own by default).
export function mount(root, search, { go = (url) => window.location.assign(url), later = setTimeout } = {}) {
  const target = targetOf(search);
  const button = h('button', { type: 'button', class: 'primary', disabled: !target }, 'Try again');
  button.addEventListener('click', () => {
    if (!target || button.disabled) return;
    button.disabled = true;
    button.textContent = 'Trying…';
    go(target);
    later(() => {
      button.disabled = false;
      button.textContent = 'Try again';
    }, RETRY_MS);
  });
  root.replaceChildren(
    h(
      'main',
      { class: 'offline-card' },
      h('img', { src: m, alt: '', class: 'mark', width: '56', height: '56' }),
      h('h1', {}, 'Morva is out of reach'),
      h(
        'p',
        {},
        `${hostText(target)} didn't answer. Check your connection, then try again. Your timer keeps running in the menu bar or the system tray.`,
      ),
      button,
    ),
  );
  return button;
}

const app = document.getElementById('app');
if (app) mount(app, window.location.search);
