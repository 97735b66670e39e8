import { defineConfig } from 'vitest/config';

export default defineConfig({
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  test: {
    include: ['{service,shell,screens,views,theme}/**/*.test.{ts,tsx}'],
    environment: 'happy-dom',
  },
});
