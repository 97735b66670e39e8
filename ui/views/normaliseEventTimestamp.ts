import { isRecord } from '../service/jsonRecord';
import type { ServiceRecord } from './cellText';

const FRACTION_THEN_Z = /\.[0-9]+Z$/;

/**
 * The service writes event times with up to seven fraction digits; the fraction is dropped and the Z kept.
 * Empty and missing values pass through; any other value that is not text fails the whole answer.
 */
export function normaliseEventTimestamp(item: unknown): ServiceRecord {
  if (!isRecord(item)) throw new TypeError('event is not an object');
  const { Timestamp } = item;
  if (!Timestamp) return { ...item };
  if (typeof Timestamp !== 'string') throw new TypeError('event Timestamp is not text');
  return { ...item, Timestamp: Timestamp.replace(FRACTION_THEN_Z, 'Z') };
}
