import { defineConfig } from 'vite';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));

// Fields private to the bundle, renamed short by the minifier: Preact's internals (`__k`, `__e`, …; `__html` is its
// public API), the live tables' settings (LiveTableConfig) and the members of the interface's own hooks and props.
// None is read by name from a string, the DOM, the host or the wire; a name added here must stay so. (Terser keeps
// names the DOM has, such as `query` or `config`, whatever this says.)
// Preact and its hooks are bundled too, so some of their public names are private here as well: a ref's `current`,
// the option hooks, and the class-component methods (the interface has none; one added would be renamed alike, as
// every reader and writer of these names is in the module).
const PREACT_NAMES = [
  ...['current', 'props', 'render', 'setState', 'forceUpdate', 'vnode', 'diffed', 'debounceRendering'],
  ...['getDerivedStateFromProps', 'getDerivedStateFromError', 'getSnapshotBeforeUpdate', 'getChildContext'],
  ...['componentWillMount', 'componentDidMount', 'componentWillReceiveProps', 'shouldComponentUpdate'],
  ...['componentWillUpdate', 'componentDidUpdate', 'componentWillUnmount', 'componentDidCatch'],
];
const PRIVATE_FIELDS = new RegExp(
  `^(__(?!html$).*|${[
    ...PREACT_NAMES,
    ...['recordsName', 'pollPeriodMs', 'loadingAtFirst', 'sortOptions', 'searchPlaceholder', 'normaliseItem'],
    ...['rowsAfterFailure', 'failureLine', 'rowTint', 'idField', 'csvColumns', 'looks', 'headerSpacing'],
    ...['titleColour', 'refreshContent', 'searchFocus', 'tableText', 'headerText'],
    ...['changeFilter', 'goToPage', 'refreshNow', 'togglePause', 'lastUpdated', 'whileSaving', 'isBusy'],
    ...['disabledLook', 'inputClass', 'searchRef', 'afterOutage', 'appliedSerial', 'entryKey', 'activeKey'],
    ...['onGoTo', 'onPick', 'onValue', 'fresh', 'flip', 'pageCount', 'record', 'health', 'found', 'seen', 'one', 'shown'],
    ...['header', 'cell', 'cellClass', 'saved'],
  ].join('|')})$`,
);

export default defineConfig({
  root: here,
  base: '/',
  plugins: [tailwindcss()],
  oxc: {
    jsx: { runtime: 'classic', pragma: 'h', pragmaFrag: 'Fragment' },
    jsxInject: "import { h, Fragment } from 'preact'",
  },
  build: {
    outDir: fileURLToPath(new URL('../dist', import.meta.url)),
    emptyOutDir: true,
    // One module script and one style sheet: the host embeds exactly these files.
    modulePreload: false,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    target: 'es2022',
    // Terser's repeated passes and top-level mangling beat the bundler's own minifier on this module.
    minify: 'terser',
    terserOptions: {
      ecma: 2020,
      module: true,
      toplevel: true,
      compress: { passes: 3, unsafe_arrows: true, hoist_funs: true },
      mangle: { properties: { regex: PRIVATE_FIELDS } },
    },
    rolldownOptions: {
      // The bundler copied shared class strings into every place that uses them; the minifier decides that alone.
      optimization: { inlineConst: false },
      output: {
        entryFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
  // The development server may also read the constants shared with the host (common/).
  server: {
    host: '127.0.0.1',
    port: 5173,
    strictPort: true,
    fs: { allow: [here, fileURLToPath(new URL('../common', import.meta.url))] },
  },
});
