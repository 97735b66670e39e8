// eslint for the TypeScript of the tree: the interface, its end-to-end suites and the interface benchmarks.
// Run from the repository root by scripts/lint.sh.
import { defineConfig } from 'eslint/config';
import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../..', import.meta.url));

export default defineConfig(
  {
    basePath: root,
    ignores: ['**/node_modules/**', 'dist/**', 'build/**', 'bench/out/**'],
  },
  {
    basePath: root,
    files: ['ui/**/*.{ts,tsx}', 'e2e/**/*.ts', 'bench/*.{ts,mts}'],
    extends: [js.configs.recommended, tseslint.configs.recommended, reactHooks.configs.flat.recommended],
    rules: {
      'react-hooks/exhaustive-deps': 'error',
      // Knows only React's own useRef: every write to a ref from preact/hooks reads to it as a frozen hook value.
      'react-hooks/immutability': 'off',
    },
  },
);
