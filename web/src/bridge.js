// The page's one way to the native side.
//
// The window shell injects `window.__MORVA__` into the top frame of the
// program's own windows, before the page's scripts run:
//   invoke(command, args)  args is a plain object of named arguments; returns a
//                          Promise that resolves with the command's JSON result
//                          or rejects with its error value (a text).
//   listen(event, handler) handler receives each delivery's payload, already
//                          parsed ("timer://state" delivers a whole snapshot);
//                          returns a Promise of a function that stops it.
// A primary-button press whose target element itself carries the attribute
// `data-drag-region` moves the window (the shell's script starts the drag; an
// unmarked child such as a button or the search box inside a marked header
// does not). The page only marks the elements.

const missing = () => Promise.reject('Morva Timer can\'t reach its window.');

// Calls the shell's `method`; a missing bridge or a throw becomes a rejection.
function call(method, ...args) {
  const native = typeof window === 'object' ? window.__MORVA__ : undefined;
  if (!native || typeof native[method] !== 'function') return missing();
  try {
    return Promise.resolve(native[method](...args));
  } catch (error) {
    return Promise.reject(error);
  }
}

export const invoke = (command, args = {}) => call('invoke', command, args);
export const listen = (event, handler) => call('listen', event, handler);
