import { cellText, fieldOf } from './cellText';
import type { Column } from './LiveTableConfig';

// Date and time (RFC 3339 also allows a blank or a lower-case t), optional seconds and fraction, optional Z or offset.
const ISO_DATE_TIME = /^\d{4}-\d{2}-\d{2}[Tt ]\d{2}:\d{2}(:\d{2}([.,]\d+)?)?([Zz]|[+-]\d{2}(:?\d{2})?)?$/;

let relativeFormat: Intl.RelativeTimeFormat | undefined;

/** The instant an ISO 8601 date and time names (local time without Z or offset), or null. */
export function instantOf(value: unknown): Date | null {
  if (typeof value !== 'string' || !ISO_DATE_TIME.test(value)) return null;
  const instant = new Date(value.replace(',', '.'));
  return Number.isNaN(instant.getTime()) ? null : instant;
}

const AGO_STEPS: ReadonlyArray<[Intl.RelativeTimeFormatUnit, number]> = [
  ['second', 60],
  ['minute', 60],
  ['hour', 24],
  ['day', Infinity],
];

/** Hover text of a timestamp cell: the instant in UTC and how long before `now` it was; none for other text. */
export function timestampTitle(value: unknown, now: number): string | undefined {
  const instant = instantOf(value);
  if (!instant) return undefined;
  let amount = Math.round((instant.getTime() - now) / 1000);
  let step = 0;
  while (Math.abs(amount) >= AGO_STEPS[step][1]) amount = Math.round(amount / AGO_STEPS[step++][1]);
  relativeFormat ??= new Intl.RelativeTimeFormat(undefined);
  const utc = instant.toISOString().replace('.000Z', 'Z');
  return `${utc} · ${relativeFormat.format(amount, AGO_STEPS[step][0])}`;
}

const TIME_OF_DAY: Intl.DateTimeFormatOptions = { hour: 'numeric', minute: '2-digit', second: '2-digit' };
let dateTimeFormat: Intl.DateTimeFormat | undefined;
let timeOfDayFormat: Intl.DateTimeFormat | undefined;

/**
 * A record's timestamp as local date and time with seconds in the user's locale.
 * Missing shows nothing; text that is not an ISO 8601 date and time is shown as received.
 */
export function formatTimestamp(value: unknown): string {
  const instant = instantOf(value);
  return instant ? formatInstant(instant) : cellText(value);
}

/** Local date and time with seconds. */
export function formatInstant(instant: Date): string {
  dateTimeFormat ??= new Intl.DateTimeFormat(undefined, { year: 'numeric', month: 'numeric', day: 'numeric', ...TIME_OF_DAY });
  return dateTimeFormat.format(instant);
}

/** The "Last updated: " time: local time of day with seconds. */
export function formatTimeOfDay(instant: Date): string {
  timeOfDayFormat ??= new Intl.DateTimeFormat(undefined, TIME_OF_DAY);
  return timeOfDayFormat.format(instant);
}

/** The timestamp column of a view: never wrapped, with the UTC time and its age on hover. */
export function timestampColumn(field: string): Column {
  return {
    header: 'Timestamp',
    cell: (row) => formatTimestamp(fieldOf(row, field)),
    cellClass: 'whitespace-nowrap',
    title: (row) => timestampTitle(fieldOf(row, field), Date.now()),
  };
}
