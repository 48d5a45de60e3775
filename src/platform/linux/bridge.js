// The page bridge of Morva Timer's windows. The window shell runs it at
// document start in the top frame only; sub-frames get nothing. It offers
// one frozen object, `window.__MORVA__`:
//
//   invoke(command, args) -> Promise
//     Calls a command with one JSON object of named arguments (default {});
//     resolves with the command's JSON result, rejects with its error text.
//     The shell checks each call against the access control with the window,
//     the frame's real URL and the top-frame flag that the engine reports at
//     call time, never with anything the page says.
//   listen(event, handler) -> Promise<() => Promise>
//     Subscribes to an application event ("timer://state"); the handler gets
//     each delivery's payload, parsed. The promise resolves with the
//     function that ends the subscription.
//
// Elements carrying the attribute `data-drag-region` move the window
// while pressed with the primary button (the element itself must carry it,
// so controls inside a region keep their clicks).
(() => {
  const native = window.__morvaNative;
  delete window.__morvaNative;
  if (!native || window.__MORVA__) return;
  const call = native.call;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const BasePromise = Promise;

  function invoke(command, args) {
    return new BasePromise((resolve, reject) => {
      let text;
      try {
        text = stringify(args === undefined ? {} : args);
      } catch (error) {
        reject(String(error));
        return;
      }
      call(
        String(command),
        text,
        (json) => {
          try {
            resolve(parse(json));
          } catch (error) {
            reject(String(error));
          }
        },
        (error) => reject(error),
      );
    });
  }

  // event name -> Map(id -> handler)
  const handlers = new Map();
  let nextId = 1;

  native.onEvent((event, payload) => {
    const set = handlers.get(event);
    if (!set) return;
    let value;
    try {
      value = parse(payload);
    } catch {
      return;
    }
    for (const handler of [...set.values()]) {
      try {
        handler(value);
      } catch (error) {
        setTimeout(() => {
          throw error;
        });
      }
    }
  });

  function unlisten(event, id) {
    const set = handlers.get(event);
    if (!set || !set.delete(id) || set.size) return BasePromise.resolve();
    handlers.delete(event);
    return invoke('plugin:event|unlisten', { event });
  }

  async function listen(event, handler) {
    event = String(event);
    if (typeof handler !== 'function') throw 'listen needs a handler';
    const id = nextId++;
    const first = !handlers.has(event);
    if (first) handlers.set(event, new Map());
    handlers.get(event).set(id, handler);
    if (first) {
      try {
        await invoke('plugin:event|listen', { event });
      } catch (error) {
        handlers.delete(event);
        throw error;
      }
    }
    return () => unlisten(event, id);
  }

  document.addEventListener(
    'mousedown',
    (e) => {
      if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute('data-drag-region')) return;
      e.preventDefault();
      invoke('plugin:window|start_dragging').catch(() => {});
    },
    true,
  );

  Object.defineProperty(window, '__MORVA__', {
    value: Object.freeze({ invoke, listen }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
