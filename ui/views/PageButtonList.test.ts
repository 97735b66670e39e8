import { describe, expect, it } from 'vitest';
import { PageButtonList } from './PageButtonList';

describe('PageButtonList', () => {
  it.each([
    [1, 0, ''],
    [1, 1, '1'],
    [2, 4, '1 2 3 4'],
    [1, 7, '1 2 3 4 5 6 7'],
    [1, 8, '1 2 ... 8'],
    [1, 10, '1 2 ... 10'],
    [2, 10, '1 2 3 ... 10'],
    [3, 10, '1 2 3 4 ... 10'],
    [4, 10, '1 ... 3 4 5 ... 10'],
    [7, 10, '1 ... 6 7 8 ... 10'],
    [8, 10, '1 ... 7 8 9 10'],
    [9, 10, '1 ... 8 9 10'],
    [10, 10, '1 ... 9 10'],
    [5, 8, '1 ... 4 5 6 ... 8'],
    [6, 8, '1 ... 5 6 7 8'],
    // a page beyond the count (before the pull-back) still lists first and last once
    [12, 10, '1 ... 10'],
    // page 2 of a total 0 list (Next pressed with nothing to show)
    [2, 0, ''],
  ])('page %i of %i gives [%s]', (page, count, expected) => {
    expect(PageButtonList(page, count).join(' ')).toBe(expected);
  });
});
