import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['web/**/*.test.ts'],
    environment: 'happy-dom',
    // Some cases load large engines (diagrams, formulas, Word) on first use; on a busy machine
    // that alone can pass the default 5 s. A time-out is not a finding, so allow for it.
    testTimeout: 20_000,
    // Theme sheets are read as text (`?raw`), so their content must reach the tests.
    css: { include: [/web\/themes\/.+\.css/, /web\/export\/site\/.+\.css/] },
  },
});
