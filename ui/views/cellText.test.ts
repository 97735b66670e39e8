import { describe, expect, it } from 'vitest';
import { textColumn } from './cellText';

describe('a text column', () => {
  const column = textColumn('Message');
  it.each([
    ['short text as it is', 'event 1', 'event 1', undefined],
    ['words wrap and are kept', 'Failed password for alice from 10.0.0.1 port 22', 'Failed password for alice from 10.0.0.1 port 22', undefined],
    [
      'a long path cut in the middle, its file name kept',
      'File deleted: /var/lib/quellwatch/deeply/nested/configuration/file-name.conf by rm',
      'File deleted: /var/lib/q…\u200b/file-name.conf by rm',
      'File deleted: /var/lib/quellwatch/deeply/nested/configuration/file-name.conf by rm',
    ],
    ['a full IPv6 address', '2001:0db8:85a3:0000:0000:8a2e:0370:7334', '2001:0db8:…\u200b:8a2e:0370:7334', '2001:0db8:85a3:0000:0000:8a2e:0370:7334'],
    ['a Windows path', 'C:\\Users\\alice\\AppData\\Roaming\\Startup\\run.exe', 'C:\\Users\\a…\u200b\\Startup\\run.exe', 'C:\\Users\\alice\\AppData\\Roaming\\Startup\\run.exe'],
    ['24 characters stay whole', 'abcdefghijklmnopqrstuvwx', 'abcdefghijklmnopqrstuvwx', undefined],
    ['a line break in a name is shown as a mark', 'File created: /tmp/a\nb', 'File created: /tmp/a␊b', undefined],
    ['tab, carriage return, escape and delete too', 'a\tb\rc\x1bd\x7f', 'a␉b␍c␛d␡', undefined],
    ['emoji are not split', `${'🔥'.repeat(30)}`, `${'🔥'.repeat(10)}…\u200b${'🔥'.repeat(13)}`, '🔥'.repeat(30)],
  ])('%s', (_name, message, cell, title) => {
    expect([column.cell({ Message: message }), column.title!({ Message: message })]).toEqual([cell, title]);
  });
});
