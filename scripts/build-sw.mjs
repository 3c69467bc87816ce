// Generates the browser edition's service worker (sw.js + its Workbox runtime) into the
// built web app. The desktop program serves the files but never registers the worker.
import { generateSW } from 'workbox-build';

const dist = process.argv[2];
if (!dist) {
  console.error('usage: node scripts/build-sw.mjs <dist folder>');
  process.exit(2);
}

const { count, warnings } = await generateSW({
  globDirectory: dist,
  swDest: `${dist}/sw.js`,
  globPatterns: [
    'index.html', 'capture.html', 'splash.html', 'style-recovery.js', 'manifest.webmanifest',
    'registry/*.json', 'dashboard-market/**/*.json', 'icons/*', 'assets/**/*.{js,css,png,webp}',
  ],
  // Large, rarely used modules load on demand through the runtime cache instead.
  globIgnores: ['assets/**/pdf*.js', 'assets/**/*worker*', 'assets/**/{elk,cytoscape,exceljs}*'],
  dontCacheBustURLsMatching: /^assets\//,
  maximumFileSizeToCacheInBytes: 8 * 1024 * 1024,
  skipWaiting: false,
  clientsClaim: true,
  cleanupOutdatedCaches: true,
  inlineWorkboxRuntime: false,
  sourcemap: false,
  mode: 'production',
  navigateFallback: 'index.html',
  navigateFallbackDenylist: [/\/docs\//],
  runtimeCaching: [
    {
      urlPattern: ({ url, request }) =>
        request.method === 'GET' && /\/assets\/.*\.(?:js|mjs|css|woff2?|ttf|otf|svg|png|jpe?g|webp)$/.test(url.pathname),
      handler: 'CacheFirst',
      options: { cacheName: 'velk-lazy-assets', expiration: { maxEntries: 400, maxAgeSeconds: 2592000 } },
    },
    {
      urlPattern: ({ url, request }) => request.method === 'GET' && /\/pdfjs\/cmaps\/.*\.bcmap$/.test(url.pathname),
      handler: 'CacheFirst',
      options: { cacheName: 'velk-pdf-cmaps', expiration: { maxEntries: 200, maxAgeSeconds: 7776000 } },
    },
  ],
});
for (const w of warnings) console.warn('[sw]', w);
console.log(`[sw] precaching ${count} files`);
