import { afterEach, expect, test } from 'vitest';
import { invoke, listen } from '../src/bridge.js';

afterEach(() => {
  delete window.__MORVA__;
});

test('without the shell every call rejects with a text', async () => {
  await expect(invoke('snapshot')).rejects.toBeTypeOf('string');
  await expect(listen('timer://state', () => {})).rejects.toBeTypeOf('string');
});

test('calls reach the shell with their arguments; a throw becomes a rejection', async () => {
  const seen = [];
  window.__MORVA__ = {
    invoke: (command, args) => {
      seen.push([command, args]);
      if (command === 'boom') throw 'broken';
      return Promise.resolve('done');
    },
    listen: (event) => Promise.resolve(() => seen.push(['unlisten', event])),
  };
  await expect(invoke('stop', { pause: true })).resolves.toBe('done');
  await expect(invoke('snapshot')).resolves.toBe('done');
  await expect(invoke('boom')).rejects.toBe('broken');
  (await listen('timer://state', () => {}))();
  expect(seen).toEqual([['stop', { pause: true }], ['snapshot', {}], ['boom', {}], ['unlisten', 'timer://state']]);
});
