import { describe, expect, it } from 'vitest';
import { pagerLine } from './pagerLine';

describe('pagerLine', () => {
  it.each<[number, string, number, number, string]>([
    [5339, 'events', 2, 534, '5,339 events · page 2 of 534'],
    [1, 'events', 1, 1, '1 event · page 1 of 1'],
    [1, 'anomalies', 1, 1, '1 anomaly · page 1 of 1'],
    [1, 'alerts', 1, 1, '1 alert · page 1 of 1'],
    [12, 'anomalies', 3, 3, '12 anomalies · page 3 of 3'],
    [0, 'events', 1, 0, ''],
  ])('%i %s on page %i of %i', (total, name, page, pages, expected) => {
    expect(pagerLine(total, name, page, pages)).toBe(expected);
  });
});
