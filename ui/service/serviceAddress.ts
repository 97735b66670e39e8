import { service } from '../../common/shared_constants.json';

/** The monitoring service: loopback, one port, every path under one base. Fixed at build time. */
export const SERVICE_BASE_URL = `http://${service.host}:${service.port}${service.basePath}`;

export function serviceUrl(path: string, query = ''): string {
  return `${SERVICE_BASE_URL}${path}${query ? `?${query}` : ''}`;
}
