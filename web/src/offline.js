// The offline page's module: the page itself arrives in a later step.
import { h, m } from './tokens.js';
import './offline.css';

document.getElementById('app')?.replaceChildren(
  h('main', { class: 'offline-card' }, h('img', { src: m, alt: '', class: 'mark', width: '56', height: '56' })),
);
