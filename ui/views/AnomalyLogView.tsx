import { AnomalyTypeBadge, badgeColumn } from './badges';
import { textColumn } from './cellText';
import { type LiveTableConfig, sortOptionsOf } from './LiveTableConfig';
import { PagedLiveTable } from './PagedLiveTable';
import { timestampColumn } from './timestampText';

export const anomalyLogTable: LiveTableConfig = {
  endpoint: '/anomalies',
  title: 'Anomaly Log',
  kind: 'anomaly',
  recordsName: 'anomalies',
  pageSize: 5,
  pollPeriodMs: 5000,
  loadingAtFirst: false,
  sortOptions: sortOptionsOf('Timestamp', 'Hostname', 'Type'),
  searchPlaceholder: 'Search all fields…',
  rowsAfterFailure: 'keep',
  failureLine: 'Failed to fetch anomalies:',
  idField: 'id',
  csvColumns: ['Timestamp', 'Hostname', 'Type', 'Description'].map((header) => [header, header.toLowerCase()] as const),
  columns: [
    timestampColumn('timestamp'),
    textColumn('Hostname', 'hostname'),
    // Squeezed by a long description, the badge would stand one word a line; it may still wrap once.
    { ...badgeColumn('Type', AnomalyTypeBadge, 'type'), cellClass: 'min-w-32' },
    textColumn('Description', 'description'),
  ],
  looks: {
    headerSpacing: 'mb-2',
    titleColour: 'text-gray-800',
    refreshContent: (
      <>
        <span class="text-lg">🔄</span>Refresh Now
      </>
    ),
    searchFocus: 'focus-ring-soft',
    tableText: '',
    headerText: 'text-sm',
  },
};

export function AnomalyLogView() {
  return <PagedLiveTable config={anomalyLogTable} />;
}
