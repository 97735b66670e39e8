import { describe, expect, it } from 'vitest';
import { INITIAL_LIVE_STATE, liveStatusText, nextLiveState, type LiveEvent } from './liveStatus';

describe('live status', () => {
  // events from the initial state, the line after them (5 s period, last answer 16:38:21 once there was one)
  it.each<[string, LiveEvent[], string]>([
    ['before any outcome', [], 'Connecting…'],
    ['answers arriving', ['answer', 'answer'], 'Live'],
    ['a failure before any answer', ['failure'], 'Service unreachable · retrying every 5 s · no answer yet'],
    ['a failure after an answer', ['answer', 'failure'], 'Service unreachable · retrying every 5 s · last answer 16:38:21'],
    ['recovery', ['answer', 'failure', 'answer'], 'Live'],
    ['paused while live', ['answer', 'pause'], 'Paused'],
    ['paused while failing', ['failure', 'pause'], 'Paused'],
    ['a failed Refresh Now while paused stays paused', ['answer', 'pause', 'failure'], 'Paused'],
    ['resumed after a failure while paused', ['answer', 'pause', 'failure', 'resume'], 'Service unreachable · retrying every 5 s · last answer 16:38:21'],
    ['resumed while answering', ['pause', 'answer', 'resume'], 'Live'],
  ])('%s', (_name, events, expected) => {
    const state = events.reduce(nextLiveState, INITIAL_LIVE_STATE);
    const answered = events.includes('answer');
    expect(liveStatusText(state, 5000, answered ? '16:38:21' : null)).toBe(expected);
  });

  it('names the period of the table', () => {
    expect(liveStatusText(nextLiveState(INITIAL_LIVE_STATE, 'failure'), 10_000, null)).toBe(
      'Service unreachable · retrying every 10 s · no answer yet',
    );
  });
});
