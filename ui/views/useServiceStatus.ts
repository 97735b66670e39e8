import { useLayoutEffect, useState } from 'preact/hooks';
import { serviceStatus, watchStatus } from '../service/serviceStatus';

/** What the service says of itself, asked every few seconds while any screen shows it. */
export function useServiceStatus() {
  const [status, setStatus] = useState(serviceStatus);
  useLayoutEffect(() => watchStatus(() => setStatus(serviceStatus())), []);
  return status;
}
