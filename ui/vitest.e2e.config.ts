import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

const ui = fileURLToPath(new URL('.', import.meta.url));

// End-to-end suites live in ../e2e but take their packages from here.
export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  resolve: {
    alias: { 'playwright-core': `${ui}node_modules/playwright-core/index.mjs` },
  },
  test: {
    include: ['e2e/**/*.test.ts'],
    environment: 'node',
    // One mock service owns port 5213: suites run one after another.
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
