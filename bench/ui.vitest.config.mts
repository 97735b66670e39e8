// Interface benchmarks: `cd ui && npx vite build && npx vitest run --config ../bench/ui.vitest.config.mts`.
// A plain object, since this folder has no packages of its own to import vitest's helpers from.
import { fileURLToPath } from 'node:url';

const ui = fileURLToPath(new URL('../ui/', import.meta.url));

export default {
  root: fileURLToPath(new URL('..', import.meta.url)),
  resolve: { alias: { 'playwright-core': `${ui}node_modules/playwright-core/index.mjs` } },
  test: {
    include: ['bench/ui_*.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 30 * 60_000,
    hookTimeout: 60_000,
  },
};
