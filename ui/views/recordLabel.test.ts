import { describe, expect, it } from 'vitest';
import { readableLabel } from './recordLabel';

describe('readableLabel', () => {
  it.each([
    ['IPAddress', 'IP Address'],
    ['OperatingSystem', 'Operating System'],
    ['hostname', 'Hostname'],
    ['Timestamp', 'Timestamp'],
    ['telegramChatId', 'Telegram Chat Id'],
    ['Id', 'Id'],
    ['ipv6Address', 'Ipv6 Address'],
    ['', ''],
  ])('%s → %s', (wire, label) => {
    expect(readableLabel(wire)).toBe(label);
  });
});
