// Builds the two pages into dist/ with the asset names the program serves:
// the pages at the root, everything else as assets/<stem>-<hash>.<ext>.
import { defineConfig } from 'vite';

// The clock-time formats depend on the time zone; tests pin it.
process.env.TZ = 'UTC';

export default defineConfig({
  publicDir: false,
  // The mark and the portraits are drawn beside the other pictures in assets/art.
  server: { fs: { allow: ['.', '../assets/art'] } },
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
