import { describe, expect, test, vi } from 'vitest';
import { h, i, m, s } from '../src/tokens.js';

describe('h', () => {
  test('service text that looks like markup stays literal text', () => {
    const title = '<img src=x onerror="alert(1)"><b>Fix</b> &amp; ship';
    const element = h('p', { title }, title);
    expect(element.childNodes).toHaveLength(1);
    expect(element.firstChild.nodeType).toBe(Node.TEXT_NODE);
    expect(element.textContent).toBe(title);
    expect(element.querySelector('img, b')).toBeNull();
    expect(element.getAttribute('title')).toBe(title);
    expect(element.getAttribute('onerror')).toBeNull();
  });

  test('attributes: skipped, empty for true, text otherwise', () => {
    const element = h('button', { type: 'button', disabled: true, hidden: false, title: undefined, tabindex: 0 });
    expect(element.getAttribute('type')).toBe('button');
    expect(element.getAttribute('disabled')).toBe('');
    expect(element.hasAttribute('hidden')).toBe(false);
    expect(element.hasAttribute('title')).toBe(false);
    expect(element.getAttribute('tabindex')).toBe('0');
  });

  test('a function listens to the event named after the attribute', () => {
    const onClick = vi.fn();
    const element = h('button', { onClick });
    element.click();
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(element.hasAttribute('onClick')).toBe(false);
  });

  test('children are appended in order; empty ones are skipped', () => {
    const inner = h('span', {}, 'inner');
    const element = h('div', null, 'a', null, undefined, false, '', 0, inner, 7, 'b');
    expect([...element.childNodes].map((node) => node.textContent)).toEqual(['a', 'inner', '7', 'b']);
    expect(element.childNodes[1]).toBe(inner);
  });
});

describe('s', () => {
  test('sets a custom property on the inline style and returns the element', () => {
    const element = h('div', {});
    expect(s(s(element, '--fraction', 0.25), '--dot', '#ff0000')).toBe(element);
    expect(element.style.getPropertyValue('--fraction')).toBe('0.25');
    expect(element.style.getPropertyValue('--dot')).toBe('#ff0000');
  });

  test('a value cannot smuggle in another declaration', () => {
    const element = s(h('div', {}), '--dot', 'red; background: url(https://example.com/x)');
    expect(element.style.getPropertyValue('background')).toBe('');
  });
});

describe('i', () => {
  const FILLED = ['pause', 'stop', 'play', 'more', 'grip'];
  const STROKED = ['search', 'open', 'lock', 'check', 'up', 'down', 'pin', 'fold', 'calendar', 'clear'];

  test.each([...FILLED.map((name) => [name, 'filled']), ...STROKED.map((name) => [name, 'stroked'])])(
    '%s is a %s SVG icon', (name, kind) => {
      const icon = i(name);
      expect(icon.namespaceURI).toBe('http://www.w3.org/2000/svg');
      expect(icon.getAttribute('viewBox')).toBe('0 0 24 24');
      expect(icon.getAttribute('aria-hidden')).toBe('true');
      expect(icon.getAttribute('class')).toBe(`icon ${kind}`);
      const paths = icon.querySelectorAll('path');
      expect(paths).toHaveLength(1);
      expect(paths[0].getAttribute('d')).toMatch(/^M[-\d.]/);
    });

  test('outlines', () => {
    expect(i('pause').firstChild.getAttribute('d')).toBe('M6 5h4v14H6zM14 5h4v14h-4z');
    expect(i('clear').firstChild.getAttribute('d')).toBe('M7 7l10 10M17 7L7 17');
    expect(i('more').firstChild.getAttribute('d').match(/z/g)).toHaveLength(3);
    expect(i('grip').firstChild.getAttribute('d').match(/z/g)).toHaveLength(6);
  });
});

test('m is the app mark under the assets', () => {
  expect(m).toMatch(/mark\.png$|\/assets\/mark-[\w-]{8}\.png$/);
});
