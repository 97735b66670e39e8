import { badgeColumn, OperatingSystemBadge, SeverityBadge, severityTint } from './badges';
import { cellText, dashColumn, fieldOf, textColumn, textOfColumn } from './cellText';
import { type Column, type LiveTableConfig, sortOptionsOf } from './LiveTableConfig';
import { normaliseEventTimestamp } from './normaliseEventTimestamp';
import { PagedLiveTable } from './PagedLiveTable';
import { timestampColumn } from './timestampText';

/** "City, Country"; "-" without a country. A country without a city shows the country alone. */
export function eventLocation(event: unknown): string {
  const country = cellText(fieldOf(event, 'Country'));
  if (!country) return '-';
  const city = cellText(fieldOf(event, 'City'));
  return city ? `${city}, ${country}` : country;
}

const anywhere = (column: Column, width = ''): Column => ({ ...column, cellClass: `[overflow-wrap:anywhere] ${width}` });

export const eventStreamTable: LiveTableConfig = {
  endpoint: '/events',
  title: 'Live Event Stream',
  kind: 'event',
  recordsName: 'events',
  pageSize: 10,
  pollPeriodMs: 5000,
  loadingAtFirst: false,
  sortOptions: sortOptionsOf(
    'Timestamp',
    'Hostname',
    'Type',
    'Source',
    'Message',
    'Severity',
    'Username',
    ['ipaddress', 'IP'],
    ['operatingsystem', 'OS'],
  ),
  searchPlaceholder: 'Search all fields…',
  normaliseItem: normaliseEventTimestamp,
  rowsAfterFailure: 'keep',
  failureLine: 'Failed to fetch events:',
  idField: 'Id',
  csvColumns: [
    ...['Timestamp', 'Hostname', 'Type', 'Severity'].map((name) => [name, name] as const),
    ['OS', 'OperatingSystem'],
    ['User', 'Username'],
    ['IP', 'IPAddress'],
    ['Location', (e) => (cellText(fieldOf(e, 'Country')) ? eventLocation(e) : '')],
    ['Message', 'Message'],
    ['Source', 'Source'],
  ],
  rowTint: (e) => severityTint(fieldOf(e, 'Severity')),
  columns: [
    timestampColumn('Timestamp'),
    anywhere(textColumn('Hostname')),
    textColumn('Type'),
    badgeColumn('Severity', SeverityBadge, 'Severity'),
    badgeColumn('OS', OperatingSystemBadge, 'OperatingSystem'),
    anywhere(dashColumn('User', 'Username')),
    anywhere(dashColumn('IP', 'IPAddress'), 'min-w-16'),
    anywhere(textOfColumn('Location', eventLocation)),
    anywhere(textColumn('Message')),
  ],
  looks: {
    headerSpacing: 'mb-3',
    titleColour: 'text-gray-800',
    refreshContent: '🔄 Refresh Now',
    searchFocus: '',
    // Nine columns in an 800 px window: narrower padding, the time wrapped at its space, and the columns of long
    // names wrapped anywhere rather than widen the table.
    tableText: 'text-sm [&_:is(td,th)]:px-1.5 [&_td]:whitespace-normal',
    headerText: 'text-xs tracking-tight',
  },
};

export function EventStreamView() {
  return <PagedLiveTable config={eventStreamTable} />;
}
