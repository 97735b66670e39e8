import { OperatingSystemBadge, SeverityBadge, severityTint } from './badges';
import { cellText, fieldOf, textCell, textOrDash } from './cellText';
import type { LiveTableConfig } from './LiveTableConfig';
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


export const eventStreamTable: LiveTableConfig = {
  endpoint: '/events',
  title: 'Live Event Stream',
  kind: 'event',
  recordsName: 'events',
  pageSize: 10,
  pollPeriodMs: 5000,
  loadingAtFirst: false,
  sortOptions: [
    { value: 'timestamp', label: 'Timestamp' },
    { value: 'hostname', label: 'Hostname' },
    { value: 'type', label: 'Type' },
    { value: 'source', label: 'Source' },
    { value: 'message', label: 'Message' },
    { value: 'severity', label: 'Severity' },
    { value: 'username', label: 'Username' },
    { value: 'ipaddress', label: 'IP' },
    { value: 'operatingsystem', label: 'OS' },
  ],
  searchPlaceholder: 'Search all fields…',
  normaliseItem: normaliseEventTimestamp,
  rowsAfterFailure: 'keep',
  failureLine: 'Failed to fetch events:',
  idField: 'Id',
  csvColumns: [
    ['Timestamp', 'Timestamp'],
    ['Hostname', 'Hostname'],
    ['Type', 'Type'],
    ['Severity', 'Severity'],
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
    { header: 'Hostname', cell: textCell('Hostname') },
    { header: 'Type', cell: textCell('Type') },
    { header: 'Severity', cell: (e) => <SeverityBadge value={fieldOf(e, 'Severity')} /> },
    { header: 'OS', cell: (e) => <OperatingSystemBadge value={fieldOf(e, 'OperatingSystem')} /> },
    { header: 'User', cell: (e) => textOrDash(fieldOf(e, 'Username')) },
    { header: 'IP', cell: (e) => textOrDash(fieldOf(e, 'IPAddress')) },
    { header: 'Location', cell: eventLocation },
    { header: 'Message', cell: textCell('Message') },
  ],
  looks: {
    headerSpacing: 'mb-3',
    titleColour: 'text-gray-800',
    refreshContent: '🔄 Refresh Now',
    searchFocus: '',
    tableText: '',
    headerText: 'text-sm',
  },
};

export function EventStreamView() {
  return <PagedLiveTable config={eventStreamTable} />;
}
