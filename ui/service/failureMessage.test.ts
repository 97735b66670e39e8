import { describe, expect, it } from 'vitest';
import { readFailureMessage } from './failureMessage';

describe('readFailureMessage', () => {
  it.each<[string, string, string | null]>([
    ['a refusal', '{"error":"Access refused: user nobody (uid 65534) may not use the Quellwatch service."}',
      'Access refused: user nobody (uid 65534) may not use the Quellwatch service.'],
    ['a record without an error', '{"Email":"ops@example.com"}', null],
    ['an empty error', '{"error":""}', null],
    ['an error that is not text', '{"error":{"code":403}}', null],
    ['an array', '["error"]', null],
    ['plain text', 'maintenance', null],
    ['an empty body', '', null],
  ])('reads %s', async (_name, body, expected) => {
    expect(await readFailureMessage(new Response(body, { status: 403 }))).toBe(expected);
  });
});
