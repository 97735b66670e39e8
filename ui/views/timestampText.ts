import { cellText } from './cellText';

// Date and time (RFC 3339 also allows a blank or a lower-case t), optional seconds and fraction, optional Z or offset.
const ISO_DATE_TIME = /^\d{4}-\d{2}-\d{2}[Tt ]\d{2}:\d{2}(:\d{2}([.,]\d+)?)?([Zz]|[+-]\d{2}(:?\d{2})?)?$/;

let dateTimeFormat: Intl.DateTimeFormat | undefined;
let timeOfDayFormat: Intl.DateTimeFormat | undefined;

/**
 * A record's timestamp as local date and time with seconds in the user's locale.
 * Missing shows nothing; text that is not an ISO 8601 date and time is shown as received.
 */
export function formatTimestamp(value: unknown): string {
  const text = cellText(value);
  if (typeof value !== 'string' || !ISO_DATE_TIME.test(text)) return text;
  const instant = new Date(text.replace(',', '.'));
  if (Number.isNaN(instant.getTime())) return text;
  dateTimeFormat ??= new Intl.DateTimeFormat(undefined, {
    year: 'numeric',
    month: 'numeric',
    day: 'numeric',
    hour: 'numeric',
    minute: '2-digit',
    second: '2-digit',
  });
  return dateTimeFormat.format(instant);
}

/** The "Last updated: " time: local time of day with seconds. */
export function formatTimeOfDay(instant: Date): string {
  timeOfDayFormat ??= new Intl.DateTimeFormat(undefined, { hour: 'numeric', minute: '2-digit', second: '2-digit' });
  return timeOfDayFormat.format(instant);
}
