import { describe, expect, it } from 'vitest';
import { encodePagedQuery, type PagedQuery } from './pagedQuery';

const base: PagedQuery = { page: 1, pageSize: 10, sortBy: 'timestamp', sortDir: 'desc', search: '', startDate: '', endDate: '' };

describe('encodePagedQuery', () => {
  it.each([
    ['paging keys only, in order', {}, 'page=1&pageSize=10&sortBy=timestamp&sortDir=desc'],
    ['reserved and non-ASCII characters', { search: 'a&b=c ~*ü' }, 'page=1&pageSize=10&sortBy=timestamp&sortDir=desc&search=a%26b%3Dc+%7E*%C3%BC'],
    ['blank search is sent untrimmed', { search: ' ' }, 'page=1&pageSize=10&sortBy=timestamp&sortDir=desc&search=+'],
    ['start date alone', { startDate: '2024-05-01' }, 'page=1&pageSize=10&sortBy=timestamp&sortDir=desc&startDate=2024-05-01'],
    [
      'search, then start, then end (a reversed range is sent as it is)',
      { page: 3, pageSize: 5, sortBy: 'hostname', search: 'x', startDate: '2024-06-02', endDate: '2024-06-01' },
      'page=3&pageSize=5&sortBy=hostname&sortDir=desc&search=x&startDate=2024-06-02&endDate=2024-06-01',
    ],
    ['unreserved punctuation stays', { search: '-._*' }, 'page=1&pageSize=10&sortBy=timestamp&sortDir=desc&search=-._*'],
    [
      'an instant range and a host after the day filters',
      { search: 'web', startDate: '2024-06-01', endDate: '2024-06-01', from: '2024-06-01T10:00:00.000Z', to: '2024-06-01T10:05:00.000Z', hostname: 'web 1' },
      'page=1&pageSize=10&sortBy=timestamp&sortDir=desc&search=web&startDate=2024-06-01&endDate=2024-06-01&from=2024-06-01T10%3A00%3A00.000Z&to=2024-06-01T10%3A05%3A00.000Z&hostname=web+1',
    ],
    ['empty range and host members are left out', { from: '', to: '', hostname: '' }, 'page=1&pageSize=10&sortBy=timestamp&sortDir=desc'],
    ['emoji and plus sign', { search: '🔥+' }, 'page=1&pageSize=10&sortBy=timestamp&sortDir=desc&search=%F0%9F%94%A5%2B'],
  ])('%s', (_name, change, expected) => {
    expect(encodePagedQuery({ ...base, ...change })).toBe(expected);
  });
});
