import { describe, expect, it } from 'vitest';
import { encodePagedQuery } from '../service/pagedQuery';
import { alertHistoryTable } from './AlertHistoryView';
import { anomalyLogTable } from './AnomalyLogView';
import { eventStreamTable } from './EventStreamView';
import type { LiveTableConfig } from './LiveTableConfig';
import { initialTableQuery, pageCountOf, toPagedQuery, type TableQuery } from './tableQuery';

const sent = (config: LiveTableConfig, change: Partial<TableQuery> = {}) =>
  `${config.endpoint}?${encodePagedQuery(toPagedQuery({ ...initialTableQuery(config), ...change }, config.pageSize))}`;

describe('the request each view builds from its state', () => {
  it.each([
    ['events, first request', eventStreamTable, {}, '/events?page=1&pageSize=10&sortBy=timestamp&sortDir=desc'],
    ['alerts, first request', alertHistoryTable, {}, '/alerts?page=1&pageSize=10&sortBy=timestamp&sortDir=desc'],
    ['anomalies, first request', anomalyLogTable, {}, '/anomalies?page=1&pageSize=5&sortBy=timestamp&sortDir=desc'],
    ['alerts sorted by channel', alertHistoryTable, { sortBy: 'channel' }, '/alerts?page=1&pageSize=10&sortBy=channel&sortDir=desc'],
    [
      'events with every filter',
      eventStreamTable,
      { page: 3, search: 'a&b=c ~*ü', startDate: '2024-05-01', endDate: '2024-04-01', sortBy: 'ipaddress' },
      '/events?page=3&pageSize=10&sortBy=ipaddress&sortDir=desc&search=a%26b%3Dc+%7E*%C3%BC&startDate=2024-05-01&endDate=2024-04-01',
    ],
    ['anomalies, a search of one blank', anomalyLogTable, { search: ' ' }, '/anomalies?page=1&pageSize=5&sortBy=timestamp&sortDir=desc&search=+'],
  ])('%s', (_name, config, change, expected) => {
    expect(sent(config, change)).toBe(expected);
  });
});

describe('sort options', () => {
  it.each([
    [eventStreamTable, 'timestamp:Timestamp hostname:Hostname type:Type source:Source message:Message severity:Severity username:Username ipaddress:IP operatingsystem:OS'],
    [alertHistoryTable, 'timestamp:Timestamp type:Type channel:Channel hostname:Hostname'],
    [anomalyLogTable, 'timestamp:Timestamp hostname:Hostname type:Type'],
  ])('$title', (config, expected) => {
    expect(config.sortOptions.map((o) => `${o.value}:${o.label}`).join(' ')).toBe(expected);
  });
});

describe('pageCountOf', () => {
  it.each([
    [0, 10, 0],
    [35, 10, 4],
    [70, 10, 7],
    [71, 10, 8],
    [12, 5, 3],
    [36, 5, 8],
  ])('%i records of %i a page make %i pages', (total, size, expected) => {
    expect(pageCountOf(total, size)).toBe(expected);
  });
});
