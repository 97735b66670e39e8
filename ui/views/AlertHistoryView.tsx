import { textCell } from './cellText';
import type { LiveTableConfig } from './LiveTableConfig';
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
  sortOptions: [
    { value: 'timestamp', label: 'Timestamp' },
    { value: 'type', label: 'Type' },
    { value: 'channel', label: 'Channel' },
    { value: 'hostname', label: 'Hostname' },
  ],
  searchPlaceholder: 'Search alerts…',
  rowsAfterFailure: 'empty',
  failureLine: 'Failed to load alerts:',
  idField: 'Id',
  csvColumns: ['Timestamp', 'Type', 'Channel', 'Hostname', 'Message'].map((name) => [name, name] as const),
  columns: [
    timestampColumn('Timestamp'),
    { header: 'Type', cell: textCell('Type') },
    { header: 'Channel', cell: textCell('Channel') },
    { header: 'Hostname', cell: textCell('Hostname') },
    { header: 'Message', cell: textCell('Message') },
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
