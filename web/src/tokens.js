// Shared by both pages: the element builder, the style-variable setter, the
// icons and the app mark. Text from the service reaches the document only as
// text nodes and attribute values; nothing here ever parses markup.
import './tokens.css';
import mark from '@art/mark.png';

export const m = mark;

const SVG = 'http://www.w3.org/2000/svg';

export function h(tag, attributes, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes ?? {})) {
    if (value === undefined || value === false) continue;
    if (typeof value === 'function') {
      element.addEventListener(name.slice(2).toLowerCase(), value);
    } else {
      element.setAttribute(name, value === true ? '' : String(value));
    }
  }
  append(element, children);
  return element;
}

function append(element, children) {
  for (const child of children) {
    if (child === null || child === undefined || child === false || child === '' || child === 0) continue;
    element.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
}

export function s(element, name, value) {
  element.style.setProperty(name, String(value));
  return element;
}

const circle = (x, y, r) => `M${x - r} ${y}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0z`;
const circles = (r, points) => points.map(([x, y]) => circle(x, y, r)).join('');

const FILLED = {
  pause: 'M6 5h4v14H6zM14 5h4v14h-4z',
  stop: 'M5 5h14v14H5z',
  play: 'M8 5.5v13l10.5-6.5z',
  more: circles(1.9, [[5, 12], [12, 12], [19, 12]]),
  grip: circles(1.6, [[9, 6], [15, 6], [9, 12], [15, 12], [9, 18], [15, 18]]),
};

const STROKED = {
  search: 'M11 4a7 7 0 1 1 0 14 7 7 0 0 1 0-14zm9 16-3.5-3.5',
  open: 'M14 4h6v6M20 4l-9 9M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5',
  lock: 'M5 11h14v9H5zM8 11V8a4 4 0 0 1 8 0v3',
  check: 'M5 12.5l4.5 4.5L19 7.5',
  up: 'M6 15l6-6 6 6',
  down: 'M7 10l5 5 5-5',
  pin: 'M9 4h6M10 4v6l-3 4h10l-3-4V4M12 14v6',
  fold: 'M5.5 15h13a1.5 1.5 0 0 1 1.5 1.5v2a1.5 1.5 0 0 1-1.5 1.5h-13A1.5 1.5 0 0 1 4 18.5v-2A1.5 1.5 0 0 1 5.5 15zM12 4v7M8.7 8l3.3 3.3L15.3 8',
  calendar: 'M5 5h14a1.5 1.5 0 0 1 1.5 1.5V19a1.5 1.5 0 0 1-1.5 1.5H5A1.5 1.5 0 0 1 3.5 19V6.5A1.5 1.5 0 0 1 5 5zM3.5 10.5h17M8 3v4.5M16 3v4.5',
  clear: 'M7 7l10 10M17 7L7 17',
};

export function i(name) {
  const filled = Object.hasOwn(FILLED, name);
  const outline = filled ? FILLED[name] : Object.hasOwn(STROKED, name) ? STROKED[name] : '';
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('class', filled ? 'icon filled' : 'icon stroked');
  const path = document.createElementNS(SVG, 'path');
  path.setAttribute('d', outline);
  svg.append(path);
  return svg;
}
