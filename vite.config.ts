import { resolve } from 'node:path';
import { defineConfig } from 'vite';

const root = resolve(import.meta.dirname, 'web');

export default defineConfig({
  root,
  base: './',
  publicDir: resolve(root, 'public'),
  server: { host: '127.0.0.1', port: 5180, strictPort: true },
  build: {
    outDir: process.env.VELK_DIST_DIR ?? resolve(import.meta.dirname, 'dist'),
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      input: {
        main: resolve(root, 'index.html'),
        capture: resolve(root, 'capture.html'),
      },
    },
  },
});
