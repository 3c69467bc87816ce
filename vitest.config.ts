import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['web/**/*.test.ts'],
    environment: 'happy-dom',
    // Theme sheets are read as text (`?raw`), so their content must reach the tests.
    css: { include: [/web\/themes\/.+\.css/, /web\/export\/site\/.+\.css/] },
  },
});
