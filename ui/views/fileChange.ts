import { fieldOf, visibleControls } from './cellText';
import { countText } from './countText';

const text = (value: unknown) => (typeof value === 'string' || typeof value === 'number' ? String(value) : '');

/** "Label: before → after", or the one side known (or both, when equal); nothing when neither is. */
const pair = (label: string, before: string, after: string, unit = '') =>
  before || after ? [`${label}: ${before && after && before !== after ? `${before} → ${after}` : after || before}${unit}`] : [];

const owner = (side: unknown) => [fieldOf(side, 'owner'), fieldOf(side, 'group')].map(text).filter(Boolean).join(':');
const size = (side: unknown) => (typeof fieldOf(side, 'size') === 'number' ? countText(fieldOf(side, 'size') as number) : '');
const hash = (side: unknown) => text(fieldOf(side, 'sha256'));
const short = (digest: string) => `${digest.slice(0, 6)}…`;

/**
 * A file event's change in words, one line each for what is known: mode, size, owner and content before and after,
 * and who made it. Names come from the watched machine, so control characters are shown as marks.
 */
export function changeWords(change: unknown): string {
  const [before, after] = [fieldOf(change, 'before'), fieldOf(change, 'after')];
  const [was, is] = [hash(before), hash(after)];
  const pid = text(fieldOf(change, 'pid'));
  const by = [fieldOf(change, 'user'), fieldOf(change, 'process')].map(text).filter(Boolean).join(', ') + (pid && ` (pid ${pid})`);
  return [
    ...pair('Mode', text(fieldOf(before, 'mode')), text(fieldOf(after, 'mode'))),
    ...pair('Size', size(before), size(after), ' bytes'),
    ...pair('Owner', owner(before), owner(after)),
    ...(was && is ? [`Content: ${was === is ? 'unchanged' : `changed (SHA-256 ${short(was)} → ${short(is)})`}`] : pair('Content (SHA-256)', was, is)),
    ...(by.trim() ? [`By: ${by.trim()}`] : []),
  ]
    .map(visibleControls)
    .join('\n');
}
