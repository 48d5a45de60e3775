// Builds the two pages into dist/ with the asset names the program serves:
// the pages at the root, everything else as assets/<stem>-<hash>.<ext>.
import { defineConfig } from 'vite';
import { artDir } from './placeholder-art.js';

// The clock-time formats depend on the time zone; tests pin it.
process.env.TZ = 'UTC';

const art = artDir();

export default defineConfig({
  publicDir: false,
  // The mark and the portraits are drawn beside the other pictures in assets/art.
  resolve: { alias: { '@art': art } },
  server: { fs: { allow: ['.', art] } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: { popover: 'index.html', offline: 'offline.html', tokens: 'src/tokens.js' },
      // Keep every export of the page modules and of the shared tokens
      // module, used or not yet.
      preserveEntrySignatures: 'exports-only',
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['test/**/*.test.js'],
  },
});
