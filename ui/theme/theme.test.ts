// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { compile } from '@tailwindcss/node';

const SHEET = fileURLToPath(new URL('./theme.css', import.meta.url));

/** The CSS the sheet produces for the given class names alone. */
async function cssFor(classes: string[]): Promise<string> {
  const compiler = await compile(readFileSync(SHEET, 'utf8'), {
    base: fileURLToPath(new URL('.', import.meta.url)),
    onDependency: () => {},
  });
  const css = compiler.build(classes);
  return css.slice(css.indexOf('@layer utilities'));
}

const ruleFor = (css: string, cls: string) => {
  const escaped = cls.replace(/[/:.[\]]/g, (c) => `\\\\${c}`);
  const found = new RegExp(`\\.${escaped}(:focus)?\\s*\\{([^}]*)\\}`).exec(css);
  return found?.[2].replace(/\s+/g, ' ').trim() ?? null;
};

describe('theme tokens', () => {
  it.each([
    ['bg-blue-600', 'background-color: #2563eb;'],
    ['text-gray-500', 'color: #6b7280;'],
    ['border-red-300', 'border-color: #fca5a5;'],
    ['bg-yellow-600', 'background-color: #ca8a04;'],
    ['bg-severity-critical', 'background-color: #fee2e2;'],
    ['bg-severity-warning', 'background-color: #fff7ed;'],
    ['text-xs', 'font-size: 0.75rem; line-height: var(--tw-leading, 1rem);'],
    ['text-3xl', 'font-size: 1.875rem; line-height: var(--tw-leading, 2.25rem);'],
    ['font-extrabold', '--tw-font-weight: 800; font-weight: 800;'],
    ['tracking-wide', '--tw-tracking: 0.025em; letter-spacing: 0.025em;'],
    ['rounded', 'border-radius: 0.25rem;'],
    ['rounded-full', 'border-radius: 9999px;'],
    ['p-2.5', 'padding: calc(0.25rem * 2.5);'],
    ['bg-dashboard-gradient', 'background-image: linear-gradient(to bottom, #182848, #4b6cb7);'],
    ['backdrop-blur-md', '-webkit-backdrop-filter: blur(12px); backdrop-filter: blur(12px);'],
  ])('%s', async (cls, declarations) => {
    expect(ruleFor(await cssFor([cls]), cls)).toBe(declarations);
  });

  it('draws every layer of a tinted shadow in the tint', async () => {
    const css = await cssFor(['shadow-xl', 'shadow-blue-200/40']);
    expect(ruleFor(css, 'shadow-xl')).toContain(
      '--tw-shadow: 0 20px 25px -5px var(--tw-shadow-color, rgb(0 0 0 / 0.1)), 0 8px 10px -6px var(--tw-shadow-color, rgb(0 0 0 / 0.1));',
    );
    expect(ruleFor(css, 'shadow-blue-200/40')).toContain('--tw-shadow-color: color-mix(in srgb, #bfdbfe 40%, transparent);');
  });

  it('puts the md breakpoint at 768px', async () => {
    expect(await cssFor(['md:grid-cols-2'])).toContain('@media (width >= 768px)');
  });

  it.each([
    'bg-red-500',
    'text-gray-600',
    'bg-black',
    'text-4xl',
    'font-light',
    'tracking-tight',
    'rounded-sm',
    'rounded-3xl',
    'shadow-xs',
    'drop-shadow-md',
    'blur-sm',
    'backdrop-blur-sm',
    'lg:flex',
    'sm:grid-cols-2',
    'max-w-md',
    'ease-in-out',
    'animate-spin',
    'font-sans',
  ])('%s does not exist', async (cls) => {
    expect(await cssFor([cls])).toBe(await cssFor([]));
  });
});
