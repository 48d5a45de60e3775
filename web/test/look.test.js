import { beforeAll, describe, expect, test } from 'vitest';
import { PORTRAITS } from '../placeholder-art.js';
import { applyLook, lookAttributes, lookOf, portraitOf } from '../src/popover/look.js';

// The system's appearance, switchable from the tests.
const appearance = new (class extends EventTarget {
  matches = true;
  set(dark) {
    this.matches = dark;
    this.dispatchEvent(new Event('change'));
  }
})();

beforeAll(() => {
  window.matchMedia = (query) => {
    expect(query).toBe('(prefers-color-scheme: dark)');
    return appearance;
  };
});

const root = () => document.documentElement;
const worn = () =>
  Object.fromEntries(['data-look', 'data-mode', 'data-theme', 'data-shade']
    .filter((name) => root().hasAttribute(name))
    .map((name) => [name, root().getAttribute(name)]));

describe('applyLook', () => {
  test.each([
    ['no look', null, {}],
    ['an empty look', {}, {}],
    ['a text', 'sleek', {}],
    ['sleek, dark by the system', { name: 'sleek' }, { 'data-look': 'sleek', 'data-mode': 'dark' }],
    ['sleek in a mode of its own', { name: 'sleek', mode: 'light' }, { 'data-look': 'sleek', 'data-mode': 'light' }],
    ['sleek with an unknown mode', { name: 'sleek', mode: 'dim' }, { 'data-look': 'sleek', 'data-mode': 'dark' }],
    ['sleek drops a theme', { name: 'sleek', theme: 'sumi', shade: 'ink' }, { 'data-look': 'sleek', 'data-mode': 'dark' }],
    ['a theme alone', { theme: 'sakura' }, { 'data-theme': 'sakura' }],
    ['a theme and a shade', { theme: 'bamboo', shade: 'ink' }, { 'data-theme': 'bamboo', 'data-shade': 'ink' }],
    ['an unknown theme with slate', { theme: 'neon', shade: 'slate' }, { 'data-shade': 'slate' }],
    ['a theme in another case', { theme: 'Sumi' }, {}],
  ])('%s', (_, look, attributes) => {
    appearance.matches = true;
    applyLook({ theme: 'moonlit', shade: 'slate' });
    applyLook(look);
    expect(worn()).toEqual(attributes);
  });

  test('a sleek look without a mode follows the system without a new render', () => {
    appearance.matches = true;
    applyLook({ name: 'sleek' });
    expect(root().getAttribute('data-mode')).toBe('dark');
    appearance.set(false);
    expect(root().getAttribute('data-mode')).toBe('light');
    applyLook({ name: 'sleek', mode: 'dark' });
    appearance.set(true);
    appearance.set(false);
    expect(root().getAttribute('data-mode')).toBe('dark');
  });

  test('an unchanged look writes nothing', async () => {
    applyLook({ theme: 'sumi', shade: 'ink' });
    const changes = [];
    const observer = new MutationObserver((records) => changes.push(...records));
    observer.observe(root(), { attributes: true });
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    applyLook({ theme: 'sumi', shade: 'ink' });
    await settle();
    expect(changes).toEqual([]);
    applyLook({ theme: 'sumi' });
    await settle();
    observer.disconnect();
    expect(changes.map((change) => change.attributeName)).toEqual(['data-shade']);
  });
});

test('lookAttributes without the system preferring dark', () => {
  expect(lookAttributes({ name: 'sleek' }, false)['data-mode']).toBe('light');
});

describe('lookOf', () => {
  const look = { theme: 'sakura' };
  const windowLook = { name: 'sleek' };
  test.each([
    ['the view\'s look wins', { look, view: { windowLook } }, windowLook],
    ['a null view look yields', { look, view: { windowLook: null } }, look],
    ['no view', { look, view: null }, look],
    ['nothing', { look: null, view: {} }, null],
    ['no snapshot', null, null],
  ])('%s', (_, snapshot, expected) => expect(lookOf(snapshot)).toEqual(expected));
});

describe('portraitOf', () => {
  test('each of the 39 names has its own portrait', () => {
    expect(PORTRAITS).toHaveLength(39);
    for (const art of PORTRAITS) expect(portraitOf(art)).toMatch(new RegExp(`/${art}(-[\\w-]{8})?\\.jpg$`));
  });

  test.each(['feast-male-hunter', 'Tide-Female-Master', 'constructor', '__proto__', '', null, 7])(
    '%s has none', (art) => expect(portraitOf(art)).toBeUndefined());
});
