import { describe, expect, it } from 'vitest';
import { changeWords } from './fileChange';

const A = '9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08';
const B = '1b4f0e9851971998e732078544c96b36c3d01cedf7caa332359d6f1d83567014';
const side = (mode: string, size: number, owner: string, sha256?: string) => ({ mode, size, owner, group: owner, sha256 });

describe('changeWords', () => {
  it.each([
    [
      'a modification, by a known process',
      { before: side('0644', 1234, 'root', A), after: side('0600', 1300, 'alice', B), user: 'alice', process: '/usr/bin/vim', pid: 4242 },
      ['Mode: 0644 → 0600', 'Size: 1,234 → 1,300 bytes', 'Owner: root:root → alice:alice', 'Content: changed (SHA-256 9f86d0… → 1b4f0e…)', 'By: alice, /usr/bin/vim (pid 4242)'],
    ],
    [
      'a change of mode only',
      { before: side('0644', 10, 'root', A), after: side('0755', 10, 'root', A) },
      ['Mode: 0644 → 0755', 'Size: 10 bytes', 'Owner: root:root', 'Content: unchanged'],
    ],
    ['a creation', { after: side('0600', 5, 'bob', B), pid: 7 }, ['Mode: 0600', 'Size: 5 bytes', 'Owner: bob:bob', `Content (SHA-256): ${B}`, 'By: (pid 7)']],
    ['a deletion, not hashed', { before: { mode: '0644', owner: 'root' } }, ['Mode: 0644', 'Owner: root']],
    ['members of the wrong type', { before: { size: '12', mode: {} }, user: ['x'] }, []],
    ['a name with a line break', { user: 'eve\nroot', process: '/tmp/x' }, ['By: eve␊root, /tmp/x']],
  ])('%s', (_, change, lines) => {
    expect(changeWords(change)).toBe(lines.join('\n'));
  });
});
