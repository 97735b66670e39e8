/** A string with something in it, else undefined. */
export const textOf = (value: unknown) => (typeof value === 'string' && value !== '' ? value : undefined);

/** A JSON object: neither null nor an array. */
export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
