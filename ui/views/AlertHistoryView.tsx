import { cellText, fieldOf, shownText, textColumn } from './cellText';
import { deliveryCsv, deliveryOf, deliveryRowText, deliveryTone, deliveryWords, isFailedTry, type DeliveryTone } from './delivery';
import { type Column, type LiveTableConfig, sortOptionsOf } from './LiveTableConfig';
import { PagedLiveTable } from './PagedLiveTable';
import { formatInstant, formatTimeOfDay, timestampColumn } from './timestampText';

/** Colour and sign of a delivery state: the sign says it without the colour. */
const DELIVERY_LOOK: Record<DeliveryTone, [string, string]> = {
  done: ['text-green-700', '✓ '],
  waiting: ['text-gray-500', '⏳ '],
  failed: ['text-red-600', '✕ '],
  other: ['text-gray-700', ''],
};

/** The channel as received, and below it how the alert fared on it (nothing from a service that does not say). */
const channelColumn: Column = {
  header: 'Channel',
  cell: (alert) => {
    const d = deliveryOf(alert);
    const [colour, sign] = d ? DELIVERY_LOOK[deliveryTone(d)] : [];
    return (
      <>
        {shownText(cellText(fieldOf(alert, 'Channel')))}
        {d && <span class={`block text-xs ${colour}`}>{sign + shownText(deliveryRowText(d, formatTimeOfDay))}</span>}
      </>
    );
  },
  title: (alert) => {
    const d = deliveryOf(alert);
    return d ? deliveryWords(d, formatInstant) : undefined;
  },
};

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
  csvColumns: [...['Timestamp', 'Type', 'Channel', 'Hostname', 'Message'].map((name) => [name, name] as const), ['Delivery', deliveryCsv]],
  rowTint: (alert) => {
    const d = deliveryOf(alert);
    return !d || !isFailedTry(d) ? '' : d.state === 'failed' ? 'row-tint-critical' : 'row-tint-warning';
  },
  columns: [timestampColumn('Timestamp'), textColumn('Type'), channelColumn, ...['Hostname', 'Message'].map((name) => textColumn(name))],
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
