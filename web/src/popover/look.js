// The look the service chose, worn as data attributes on the root element;
// the style sheets do the rest. Also the hunter portraits by name.

const THEMES = ['moonlit', 'sakura', 'bamboo', 'sumi'];
const SHADES = ['ink', 'slate'];
const MODES = ['light', 'dark'];
const ATTRIBUTES = ['data-look', 'data-mode', 'data-theme', 'data-shade'];

const portraitFiles = import.meta.glob('@art/portraits/*.jpg', {
  eager: true,
  query: '?url',
  import: 'default',
});
const portraits = new Map(
  Object.entries(portraitFiles).map(([file, url]) => [file.slice(file.lastIndexOf('/') + 1, -'.jpg'.length), url]),
);

// The asset path of the portrait named exactly `art`, or undefined.
export function portraitOf(art) {
  return typeof art === 'string' ? portraits.get(art) : undefined;
}

// The look a snapshot asks for: the view's "windowLook" wins when it is there.
export function lookOf(snapshot) {
  const windowLook = snapshot?.view?.windowLook;
  return windowLook !== undefined && windowLook !== null ? windowLook : (snapshot?.look ?? null);
}

const isObject = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);
const oneOf = (list, value) => (typeof value === 'string' && list.includes(value) ? value : undefined);

// The four root attributes for a look; undefined means absent.
export function lookAttributes(look, prefersDark) {
  const given = isObject(look) ? look : {};
  if (given.name === 'sleek') {
    return {
      'data-look': 'sleek',
      'data-mode': oneOf(MODES, given.mode) ?? (prefersDark ? 'dark' : 'light'),
      'data-theme': undefined,
      'data-shade': undefined,
    };
  }
  return {
    'data-look': undefined,
    'data-mode': undefined,
    'data-theme': oneOf(THEMES, given.theme),
    'data-shade': oneOf(SHADES, given.shade),
  };
}

let kept = null;
let darkQuery = null;

function wear() {
  const root = document.documentElement;
  const attributes = lookAttributes(kept, darkQuery?.matches ?? false);
  for (const name of ATTRIBUTES) {
    const value = attributes[name];
    if (value === undefined) root.removeAttribute(name);
    else if (root.getAttribute(name) !== value) root.setAttribute(name, value);
  }
}

// Wears `look` (null: the default look). A sleek look without a mode follows
// the system's appearance, also when it changes between renders.
export function applyLook(look) {
  kept = look ?? null;
  if (!darkQuery && typeof window.matchMedia === 'function') {
    darkQuery = window.matchMedia('(prefers-color-scheme: dark)');
    darkQuery.addEventListener('change', wear);
  }
  wear();
}
