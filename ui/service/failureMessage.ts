import { isRecord, textOf } from './jsonRecord';

/**
 * What a failed answer says about itself: the `error` member of a JSON body, which the service's refusals carry
 * (a user it does not answer learns why and what to do), else null.
 */
export async function readFailureMessage(response: Response): Promise<string | null> {
  try {
    const body: unknown = JSON.parse(await response.text());
    return (isRecord(body) && textOf(body.error)) || null;
  } catch {
    return null;
  }
}
