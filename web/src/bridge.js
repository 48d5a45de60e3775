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
// Elements carrying the attribute `data-drag-region` move the window while
// pressed; the shell's script starts that drag, the page only marks them.

const missing = () => Promise.reject('Morva Timer can\'t reach its window.');

function bridge() {
  return typeof window === 'object' ? window.__MORVA__ : undefined;
}

export function invoke(command, args = {}) {
  const native = bridge();
  if (!native || typeof native.invoke !== 'function') return missing();
  try {
    return Promise.resolve(native.invoke(command, args));
  } catch (error) {
    return Promise.reject(error);
  }
}

export function listen(event, handler) {
  const native = bridge();
  if (!native || typeof native.listen !== 'function') return missing();
  try {
    return Promise.resolve(native.listen(event, handler));
  } catch (error) {
    return Promise.reject(error);
  }
}
