/** The monitoring service: loopback, port 5213, every path under /api. Fixed at build time. */
export const SERVICE_BASE_URL = 'http://127.0.0.1:5213/api';

export function serviceUrl(path: string, query = ''): string {
  return `${SERVICE_BASE_URL}${path}${query ? `?${query}` : ''}`;
}
