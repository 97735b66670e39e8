import { textColumn } from './cellText';
import { type LiveTableConfig, sortOptionsOf } from './LiveTableConfig';
import { PagedLiveTable } from './PagedLiveTable';
import { timestampColumn } from './timestampText';


export const alertHistoryTable: LiveTableConfig = {
  endpoint: '/alerts',
  title: 'Alert History',
  kind: 'alert',
  recordsName: 'alerts',
  pageSize: 10,
  pollPeriodMs: 10_000,
  loadingAtFirst: true,
  sortOptions: sortOptionsOf('Timestamp', 'Type', 'Channel', 'Hostname'),
  searchPlaceholder: 'Search alerts…',
  rowsAfterFailure: 'empty',
  failureLine: 'Failed to load alerts:',
  idField: 'Id',
  csvColumns: ['Timestamp', 'Type', 'Channel', 'Hostname', 'Message'].map((name) => [name, name] as const),
  columns: [
    timestampColumn('Timestamp'),
    ...['Type', 'Channel', 'Hostname', 'Message'].map((name) => textColumn(name)),
  ],
  looks: {
    headerSpacing: 'mb-4',
    titleColour: '',
    refreshContent: '🔄 Refresh Now',
    searchFocus: '',
    tableText: 'text-sm',
    headerText: 'text-xs',
  },
};

export function AlertHistoryView() {
  return <PagedLiveTable config={alertHistoryTable} />;
}
