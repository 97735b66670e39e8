import { describe, expect, it } from 'vitest';
import { eventLocation } from './EventStreamView';

describe('eventLocation', () => {
  it.each([
    ['city and country', { City: 'Lyon', Country: 'France' }, 'Lyon, France'],
    ['empty country', { City: 'Lyon', Country: '' }, '-'],
    ['missing country', { City: 'Lyon' }, '-'],
    ['null country', { City: 'Lyon', Country: null }, '-'],
    ['country without a city', { Country: 'France' }, 'France'],
    ['country with an empty city', { City: '', Country: 'France' }, 'France'],
    ['an item that is not an object', null, '-'],
  ])('%s', (_name, event, expected) => {
    expect(eventLocation(event)).toBe(expected);
  });
});
