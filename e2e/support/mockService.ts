// A scriptable stand-in for the monitoring service on 127.0.0.1:5213, for end-to-end tests.
// Each test scripts answers per method and path, and reads back every request the page made.
import http from 'node:http';

export const MOCK_PORT = 5213;

export interface RecordedRequest {
  method: string;
  path: string;
  /** Raw query string without '?', exactly as sent. */
  query: string;
  headers: http.IncomingHttpHeaders;
  body: string;
  at: number;
}

export interface Answer {
  status?: number;
  /** A value is sent as JSON; a string is sent as it is. */
  body?: unknown;
  contentType?: string;
  /** Milliseconds of real time before answering. */
  delayMs?: number;
  /** Never answer (the connection stays open until the server stops). */
  hang?: boolean;
  /** Destroy the connection without an answer. */
  drop?: boolean;
}

export type Responder = (req: RecordedRequest) => Answer | Promise<Answer>;

export class MockService {
  readonly requests: RecordedRequest[] = [];
  private responders = new Map<string, Responder>();
  private server?: http.Server;
  private hanging = new Set<http.ServerResponse>();
  private waiters: Array<() => void> = [];

  /** Script the answer for `METHOD /api/path` (query ignored). */
  on(method: string, path: string, responder: Responder | Answer): this {
    this.responders.set(`${method.toUpperCase()} ${path}`, typeof responder === 'function' ? responder : () => responder);
    return this;
  }

  reset(): void {
    this.requests.length = 0;
    this.responders.clear();
    for (const res of this.hanging) res.destroy();
    this.hanging.clear();
  }

  /** Requests other than CORS preflights, optionally for one path. */
  calls(path?: string, method?: string): RecordedRequest[] {
    return this.requests.filter(
      (r) => r.method !== 'OPTIONS' && (path === undefined || r.path === path) && (method === undefined || r.method === method),
    );
  }

  /** Resolves once `count` matching requests have arrived. */
  async waitFor(path: string, count = 1, timeoutMs = 10_000, method?: string): Promise<RecordedRequest[]> {
    const deadline = Date.now() + timeoutMs;
    while (this.calls(path, method).length < count) {
      if (Date.now() > deadline) {
        throw new Error(`waited for ${count} request(s) to ${path}, saw ${this.calls(path, method).length}`);
      }
      await new Promise<void>((resolve) => {
        this.waiters.push(resolve);
        setTimeout(resolve, 50);
      });
    }
    return this.calls(path, method);
  }

  async start(): Promise<void> {
    this.server = http.createServer((req, res) => this.handle(req, res));
    await new Promise<void>((resolve, reject) => {
      this.server!.once('error', reject);
      this.server!.listen(MOCK_PORT, '127.0.0.1', resolve);
    });
  }

  async stop(): Promise<void> {
    this.reset();
    if (!this.server) return;
    this.server.closeAllConnections();
    await new Promise<void>((resolve) => this.server!.close(() => resolve()));
    this.server = undefined;
  }

  private handle(req: http.IncomingMessage, res: http.ServerResponse): void {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', async () => {
      const url = req.url ?? '/';
      const q = url.indexOf('?');
      const recorded: RecordedRequest = {
        method: req.method ?? 'GET',
        path: q < 0 ? url : url.slice(0, q),
        query: q < 0 ? '' : url.slice(q + 1),
        headers: req.headers,
        body: Buffer.concat(chunks).toString('utf8'),
        at: Date.now(),
      };
      this.requests.push(recorded);
      for (const w of this.waiters.splice(0)) w();

      const origin = req.headers.origin;
      if (origin) {
        res.setHeader('Access-Control-Allow-Origin', origin);
        res.setHeader('Vary', 'Origin');
      }
      if (recorded.method === 'OPTIONS') {
        res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT');
        res.setHeader('Access-Control-Allow-Headers', 'Content-Type');
        res.writeHead(204).end();
        return;
      }
      const responder = this.responders.get(`${recorded.method} ${recorded.path}`);
      const answer: Answer = responder ? await responder(recorded) : { status: 404, body: 'not scripted' };
      if (answer.delayMs) await new Promise((r) => setTimeout(r, answer.delayMs));
      if (answer.drop) {
        req.socket.destroy();
        return;
      }
      if (answer.hang) {
        this.hanging.add(res);
        return;
      }
      const isText = typeof answer.body === 'string';
      const payload = answer.body === undefined ? '' : isText ? (answer.body as string) : JSON.stringify(answer.body);
      res.setHeader('Content-Type', answer.contentType ?? (isText ? 'text/plain' : 'application/json'));
      res.writeHead(answer.status ?? 200).end(payload);
    });
  }
}
