// The popover page's module. The screens arrive in later steps; for now it
// carries the look, the portraits and the formats that they build on.
import './tokens.js';
import './popover.css';

export { applyLook, lookOf, portraitOf } from './popover/look.js';
export * from './popover/format.js';
