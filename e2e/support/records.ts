// Small, readable list records for the mock service.

export function eventRecords(count: number, first = 1, change: Record<string, unknown> = {}) {
  return Array.from({ length: count }, (_, i) => ({
    Id: first + i,
    Timestamp: '2024-05-01T10:20:30.1234567Z',
    Hostname: `host-${first + i}`,
    Type: 'Login',
    Severity: 'critical',
    OperatingSystem: 'linux',
    Username: 'alice',
    IPAddress: '10.0.0.1',
    City: 'Lyon',
    Country: 'France',
    Message: `event ${first + i}`,
    ...change,
  }));
}

export function alertRecords(count: number, first = 1) {
  return Array.from({ length: count }, (_, i) => ({
    Id: first + i,
    Timestamp: '2024-05-01T10:20:30Z',
    Type: 'FailedLogin',
    Channel: 'Email',
    Hostname: `host-${first + i}`,
    Message: `alert ${first + i}`,
  }));
}

export function anomalyRecords(count: number, first = 1) {
  return Array.from({ length: count }, (_, i) => ({
    id: first + i,
    timestamp: '2024-05-01T10:20:30Z',
    hostname: `host-${first + i}`,
    type: 'FileDeleteBurst',
    description: `anomaly ${first + i}`,
  }));
}

export const page = (items: unknown[], totalCount: number) => ({ body: { items, totalCount } });

/** Alerts of one anomaly on three channels, as the service sends them: one failed, one queued again, one delivered. */
export function deliveredAlerts() {
  const alert = (Id: number, Channel: string, Delivery: unknown) => ({
    Id,
    Timestamp: '2024-06-01T11:58:00Z',
    Type: 'File Delete Burst',
    Channel,
    Hostname: 'web-01',
    Message: '25 file deletions on web-01 within 60 s',
    Delivery,
  });
  return [
    alert(3, 'Telegram', { state: 'failed', at: '2024-06-01T11:58:01Z', reason: 'Telegram refused the bot token: 401 Unauthorized' }),
    alert(2, 'Email', { state: 'queued', nextAttempt: '2024-06-01T12:03:00Z', reason: 'SMTP server not reachable' }),
    alert(1, 'SMS', { state: 'sent', at: '2024-06-01T11:58:02Z' }),
  ];
}
