import { describe, expect, it } from 'vitest';
import { rowKeyTarget } from './useRowKeys';

describe('rowKeyTarget', () => {
  it.each<[string, number, number, number | 'open' | null]>([
    ['ArrowDown', 0, 5, 1],
    ['j', 3, 5, 4],
    ['ArrowDown', 4, 5, 4],
    ['ArrowUp', 2, 5, 1],
    ['k', 0, 5, 0],
    ['Home', 3, 5, 0],
    ['End', 1, 5, 4],
    ['End', 0, 1, 0],
    ['Enter', 2, 5, 'open'],
    ['Tab', 2, 5, null],
    ['J', 2, 5, null],
    [' ', 2, 5, null],
  ])('%j from row %i of %i goes to %j', (key, at, count, expected) => {
    expect(rowKeyTarget(key, at, count)).toBe(expected);
  });
});
