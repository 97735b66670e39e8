import { describe, expect, it } from 'vitest';
import { anomalyTypeBadge, operatingSystemBadge, severityBadge, severityTint } from './badges';

describe('severityTint', () => {
  it.each([
    ['CRITICAL', 'row-tint-critical'],
    ['warning', 'row-tint-warning'],
    ['info', ''],
    ['critical ', ''],
    [null, ''],
  ])('%j gives [%s]', (severity, tint) => {
    expect(severityTint(severity)).toBe(tint);
  });
});

describe('severityBadge', () => {
  it.each([
    ['critical', '🔥 Critical', 'red'],
    ['CrItIcAl', '🔥 Critical', 'red'],
    ['Warning', '⚠ Warning', 'orange'],
    ['critical ', 'Info', 'blue'],
    ['high', 'Info', 'blue'],
    ['', 'Info', 'blue'],
    [undefined, 'Info', 'blue'],
    [null, 'Info', 'blue'],
    [3, 'Info', 'blue'],
    [{ level: 'critical' }, 'Info', 'blue'],
  ])('%j gives %s', (severity, text, tone) => {
    expect(severityBadge(severity)).toEqual({ text, tone });
  });

  it('uses the warning sign without a variation selector', () => {
    expect([...severityBadge('warning').text].map((c) => c.codePointAt(0))).toEqual([0x26a0, 0x20, ...[...'Warning'].map((c) => c.codePointAt(0))]);
  });
});

describe('operatingSystemBadge', () => {
  it.each([
    ['windows', '🪟 Windows', 'darkBlue'],
    ['WINDOWS', '🪟 Windows', 'darkBlue'],
    ['LiNuX', '🐧 Linux', 'yellow'],
    ['Ubuntu Linux', '❓ Unknown', 'gray'],
    ['macos', '❓ Unknown', 'gray'],
    ['', '❓ Unknown', 'gray'],
    [undefined, '❓ Unknown', 'gray'],
  ])('%j gives %s', (os, text, tone) => {
    expect(operatingSystemBadge(os)).toEqual({ text, tone });
  });
});

describe('anomalyTypeBadge', () => {
  it.each([
    ['FileDeleteBurst', '🔥 FileDeleteBurst', 'red'],
    ['BURSTY', '🔥 BURSTY', 'red'],
    ['FailedLogin', '⚠ FailedLogin', 'orange'],
    ['loginburst', '🔥 loginburst', 'red'],
    ['Login Burst', '🔥 Login Burst', 'red'],
    ['Threshold Raised', '📈 Threshold Raised', 'yellow'],
    ['threshold raised for login', '⚠ threshold raised for login', 'orange'],
    ['FileModify', 'FileModify', 'blue'],
    ['', '', 'blue'],
    [undefined, '', 'blue'],
    [42, '42', 'blue'],
  ])('%j gives [%s]', (type, text, tone) => {
    expect(anomalyTypeBadge(type)).toEqual({ text, tone });
  });
});
