import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../service/errorText';
import { fetchPage } from '../service/pagedResult';
import { inHost, nextDownload, onHost, openDownloadFolder } from '../shell/hostBridge';
import { cellText, fieldOf } from './cellText';
import { countText } from './countText';
import { csvLines, EXPORT_CAP, exportFileName } from './csv';
import { BAR_BUTTON } from './datePicks';
import type { LiveTableConfig } from './LiveTableConfig';
import { toPagedQuery, type TableQuery } from './tableQuery';
import { PlainButton } from '../theme/Button';

const EXPORT_PAGE_SIZE = 100;
const BLOB_PART_LENGTH = 1 << 20;
const PROGRESS_INTERVAL_MS = 100;

/** Hands the file to the web view as a download; the desktop host asks where to save it. */
function download(blob: Blob, name: string) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
}

interface Note {
  text: string;
  error?: boolean;
  /** Saved by the host at this path: it can open the folder. */
  saved?: string;
}

/**
 * "Export CSV": every row the query selects, page after page, with progress and Cancel; at most EXPORT_CAP rows.
 * Only the desktop host knows whether the file was written: in a plain browser the page says it handed it over.
 */
export function CsvExport({ config, query }: { config: LiveTableConfig; query: TableQuery }) {
  const [progress, setProgress] = useState<{ rows: number; total: number } | null>(null);
  const [note, setNote] = useState<Note | null>(null);
  // The export under way; bumped by Cancel and by leaving the view, so its pages are dropped.
  const run = useRef(0);
  useLayoutEffect(() => () => void run.current++, [run]);

  async function start() {
    const id = ++run.current;
    const columns = [['Id', config.idField] as const, ...config.csvColumns];
    const text = (row: unknown, field: (typeof columns)[number][1]) => (typeof field === 'string' ? cellText(fieldOf(row, field)) : field(row));
    // The text is gathered as strings and turned into a Blob about every megabyte: one Blob per page costs a
    // round trip to the browser's blob store each time, one Blob at the end encodes the whole file in one task.
    const parts: Blob[] = [];
    let pending: string[] = [csvLines([columns.map(([header]) => header)])];
    let pendingLength = 0;
    let rows = 0;
    let total = 0;
    let first = -1;
    // Rows that arrive while the export runs push the list down a page: a row already written comes again.
    const written = new Set<string>();
    // Progress is drawn at most every 100 ms: pages can arrive faster than anyone can read a count.
    let drawn = -Infinity;
    setNote(null);
    setProgress({ rows, total });
    try {
      const pageOf = (page: number) => fetchPage(config.endpoint, toPagedQuery({ ...query, page }, EXPORT_PAGE_SIZE));
      let next = pageOf(1);
      for (let page = 1; ; page++) {
        const answer = await next;
        if (run.current !== id) return;
        total = answer.totalCount;
        if (first < 0) first = total;
        const items = answer.items
          .filter((row) => {
            const id = text(row, config.idField);
            if (written.has(id)) return false;
            if (id) written.add(id);
            return true;
          })
          .slice(0, EXPORT_CAP - rows);
        rows += items.length;
        const more = answer.items.length > 0 && page * EXPORT_PAGE_SIZE < total && rows < EXPORT_CAP;
        // Still one request at a time, but the next one travels while this page is written.
        if (more) next = pageOf(page + 1);
        const lines = csvLines(items.map((row) => columns.map(([, field]) => text(row, field))));
        pending.push(lines);
        pendingLength += lines.length;
        if (pendingLength >= BLOB_PART_LENGTH) {
          parts.push(new Blob(pending));
          pending = [];
          pendingLength = 0;
        }
        if (!more) break;
        if (performance.now() - drawn >= PROGRESS_INTERVAL_MS) {
          drawn = performance.now();
          setProgress({ rows, total });
        }
      }
    } catch (error) {
      if (run.current !== id) return;
      setProgress(null);
      setNote({ text: `Export failed: ${errorText(error)}`, error: true });
      return;
    }
    parts.push(new Blob(pending));
    const name = exportFileName(config.recordsName, new Date());
    const outcome = inHost() && nextDownload();
    download(new Blob(parts, { type: 'text/csv;charset=utf-8' }), name);
    setProgress(null);
    const what = total > rows && rows >= EXPORT_CAP ? `the first ${countText(rows)} of ${countText(total)} rows` : `${countText(rows)} rows`;
    const tail =
      (rows >= EXPORT_CAP && total > rows ? ' That is the most one export writes: narrow the filters for the rest.' : '') +
      (total > first ? ` ${countText(total - first)} rows arrived while it ran and may not be in it.` : '');
    if (!outcome) return setNote({ text: `Handed ${what} to the browser as ${name}.${tail}` });
    setNote({ text: `Saving ${name}…` });
    const done = await outcome;
    if (run.current !== id) return;
    setNote(
      done.state === 'saved'
        ? {
            text: `Exported ${what} to ${done.fileName} in ${done.folder}.${tail}`,
            saved: `${done.folder}${done.folder!.startsWith('/') ? '/' : '\\'}${done.fileName}`,
          }
        : done.state === 'cancelled'
          ? { text: 'Export cancelled: nothing was saved.' }
          : { text: `Export failed: ${done.reason}`, error: true },
    );
  }

  // The host says only when the folder could not be opened; the path is ours, from its report of the save.
  const saved = note?.saved;
  useLayoutEffect(
    () => (saved ? onHost('open-folder', () => setNote({ text: `No file manager could open the folder: the file is at ${saved}`, error: true })) : undefined),
    [saved],
  );

  const cancel = () => {
    run.current++;
    setProgress(null);
    setNote({ text: 'Export cancelled.' });
  };

  return (
    <div class="flex flex-wrap items-center gap-2 text-sm">
      <PlainButton class={`${BAR_BUTTON} disabled:opacity-50`} disabled={progress !== null} onClick={start}>
        Export CSV
      </PlainButton>
      {progress && (
        <>
          <progress max={progress.total || 1} value={progress.rows} aria-label="Export progress" />
          <span>
            {countText(progress.rows)} of {countText(Math.min(progress.total, EXPORT_CAP))} rows
          </span>
          <PlainButton class={BAR_BUTTON} onClick={cancel}>
            Cancel
          </PlainButton>
        </>
      )}
      {note && (
        <span role="status" class={note.error ? 'text-red-600' : 'text-gray-700'}>
          {note.text}
        </span>
      )}
      {note?.saved && (
        <PlainButton class={BAR_BUTTON} onClick={openDownloadFolder}>
          Open folder
        </PlainButton>
      )}
    </div>
  );
}
