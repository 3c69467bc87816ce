import { execFileSync } from 'node:child_process';
import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import { noticesPlugins } from './scripts/notices/vite-plugin.mjs';

/** The build's time stamp: the last commit's time, so a rebuild of one commit is the same. */
function buildTime(): string | null {
  const epoch = Number(process.env.SOURCE_DATE_EPOCH);
  if (Number.isFinite(epoch) && epoch > 0) return new Date(epoch * 1000).toISOString();
  try {
    return new Date(execFileSync('git', ['log', '-1', '--format=%cI'], { encoding: 'utf8' }).trim()).toISOString();
  } catch {
    return null;
  }
}

/** The account service's API origin and client identifier: build settings of the native build, which passes them in. */
function dilmoSettings(): { apiOrigin: string; clientId: string } {
  return { apiOrigin: process.env.VELK_DILMO_API_ORIGIN ?? '', clientId: process.env.VELK_DILMO_CLIENT_ID ?? '' };
}

/** The account service's image cloud: the same build setting that admits its host to the native address scopes. */
function imageCloudOrigin(): string {
  const host = process.env.VELK_ACCOUNT_CONTENT_HOST ?? '';
  return host ? `https://${host}` : '';
}

const root = resolve(import.meta.dirname, 'web');
const notices = noticesPlugins({ themesSource: resolve(root, 'themes/builtin.ts') });

const webDir = resolve(import.meta.dirname, 'web');
/** Modules imported only for what they do on import (styles and the like). */
const effectModules = new Set([resolve(webDir, 'editor/block-styles.ts'), resolve(webDir, 'main.ts'), resolve(webDir, 'capture-main.ts')]);
function ownModuleHasSideEffects(id: string): boolean {
  if (!id.startsWith(webDir + '/') || !id.endsWith('.ts')) return true;
  return effectModules.has(id);
}

export default defineConfig({
  root,
  base: './',
  publicDir: resolve(root, 'public'),
  define: { __VELK_BUILD_TIME__: JSON.stringify(buildTime()), __VELK_DILMO__: JSON.stringify(dilmoSettings()), __VELK_IMAGE_CLOUD__: JSON.stringify(imageCloudOrigin()) },
  plugins: [notices.page],
  worker: { plugins: () => [notices.worker], rollupOptions: { treeshake: { moduleSideEffects: (id) => ownModuleHasSideEffects(id) } } },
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
      // Folders are reached through their index.ts, which re-exports what other folders use. Our
      // own modules are declared free of import-time side effects so that a name taken from an
      // index brings in only the module that defines it (and what that module needs), as a
      // direct import would; the few modules imported for their effects are named here.
      treeshake: { moduleSideEffects: (id) => ownModuleHasSideEffects(id) },
    },
  },
});
