// The popover page's module: it starts the page against the native bridge.
import './tokens.js';
import './popover.css';
import { invoke, listen } from './bridge.js';
import { createPage } from './popover/page.js';

export { applyLook, lookOf, portraitOf } from './popover/look.js';
export * from './popover/format.js';
export { buildWindowModel, matches, parseBox } from './popover/model.js';
export { acceleratorOf, createPage, shortcutKeys, shortcutText } from './popover/page.js';

if (typeof document === 'object' && document.getElementById('app')) {
  createPage({ invoke, listen }).start();
}
