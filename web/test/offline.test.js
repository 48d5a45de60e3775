import { describe, expect, test, vi } from 'vitest';
import { hostText, mount, RETRY_MS, targetOf } from '../src/offline.js';

describe('the target', () => {
  test.each([
    ['', null],
    ['?to=', null],
    ['?to=%2Ffocus', null],
    ['?to=javascript%3Aalert(1)', null],
    ['?to=morva-app%3A%2F%2Flocalhost%2Findex.html', null],
    ['?to=file%3A%2F%2F%2Fetc%2Fpasswd', null],
    ['?to=https%3A%2F%2FMorva.App%2Ffocus', 'https://morva.app/focus'],
    ['?to=http%3A%2F%2F127.0.0.1%3A3000%2Ffocus%3Fa%3D1', 'http://127.0.0.1:3000/focus?a=1'],
  ])('%s gives %s', (search, target) => {
    expect(targetOf(search)).toBe(target);
  });

  test('the host names the port only when it is not the default', () => {
    expect(hostText(null)).toBe('Morva');
    expect(hostText('https://morva.app/focus')).toBe('morva.app');
    expect(hostText('https://morva.app:443/focus')).toBe('morva.app');
    expect(hostText('https://morva.app:8443/focus')).toBe('morva.app:8443');
    expect(hostText('http://127.0.0.1:3000/')).toBe('127.0.0.1:3000');
  });
});

describe('the card', () => {
  test('names the server and tries again once every six seconds', () => {
    const root = document.createElement('div');
    const go = vi.fn();
    const pending = [];
    const later = (f, ms) => pending.push([f, ms]);
    const button = mount(root, '?to=https%3A%2F%2Fmorva.app%3A8443%2Ffocus', { go, later });

    const card = root.querySelector('main.offline-card');
    expect(card.querySelector('img.mark').getAttribute('alt')).toBe('');
    expect(card.querySelector('h1').textContent).toBe('Morva is out of reach');
    expect(card.querySelector('p').textContent).toBe(
      "morva.app:8443 didn't answer. Check your connection, then try again. Your timer keeps running in the menu bar or the system tray.",
    );
    expect(button.getAttribute('type')).toBe('button');
    expect(button.disabled).toBe(false);

    button.click();
    expect(go).toHaveBeenCalledWith('https://morva.app:8443/focus');
    expect(button.disabled).toBe(true);
    expect(button.textContent).toBe('Trying…');
    button.click();
    expect(go).toHaveBeenCalledTimes(1);

    expect(pending).toHaveLength(1);
    expect(pending[0][1]).toBe(RETRY_MS);
    pending[0][0]();
    expect(button.disabled).toBe(false);
    expect(button.textContent).toBe('Try again');
  });

  test('without a target the button stays disabled and does nothing', () => {
    const root = document.createElement('div');
    const go = vi.fn();
    const button = mount(root, '?to=%2Frelative', { go, later: () => {} });
    expect(root.querySelector('p').textContent.startsWith("Morva didn't answer.")).toBe(true);
    expect(button.disabled).toBe(true);
    button.dispatchEvent(new Event('click'));
    expect(go).not.toHaveBeenCalled();
  });

  test('text from the query stays text', () => {
    const root = document.createElement('div');
    mount(root, '?to=' + encodeURIComponent('https://<b>x</b>.example/'), { go: () => {}, later: () => {} });
    expect(root.querySelector('p b')).toBeNull();
  });
});
