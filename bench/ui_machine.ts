// What the interface benchmarks ran on, printed with their figures.
import os from 'node:os';
import fs from 'node:fs';
import path from 'node:path';
import type { Browser } from 'playwright-core';
import { DIST } from '../e2e/support/app';

export function describeMachine(browser: Browser): string {
  const cpu = os.cpus()[0]?.model ?? 'unknown CPU';
  return `${cpu}, ${os.cpus().length} cores, ${(os.totalmem() / 2 ** 30).toFixed(0)} GiB, ${os.type()} ${os.release()}, Node ${process.version}, Chromium ${browser.version()} (headless)`;
}

/** The built script module: the one .js file under dist/assets, plain bytes. */
export function scriptModuleBytes(): { file: string; bytes: number } {
  const dir = path.join(DIST, 'assets');
  const file = fs.readdirSync(dir).find((f) => f.endsWith('.js'))!;
  return { file, bytes: fs.statSync(path.join(dir, file)).size };
}

export function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}
