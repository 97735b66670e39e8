/** Whether the table's requests are being answered: not yet known, answered, or failing. */
export type Health = 'waiting' | 'answering' | 'failing';

export interface LiveState {
  paused: boolean;
  health: Health;
}

/** What moves the state: an applied answer, a failure that counts, and the Pause/Resume toggle. */
export type LiveEvent = 'answer' | 'failure' | 'pause' | 'resume';

export const INITIAL_LIVE_STATE: LiveState = { paused: false, health: 'waiting' };

export function nextLiveState(state: LiveState, event: LiveEvent): LiveState {
  if (event === 'pause' || event === 'resume') return { ...state, paused: event === 'pause' };
  return { ...state, health: event === 'answer' ? 'answering' : 'failing' };
}

/**
 * The line beside the title. It changes only with the state (and the time of the last answer while
 * failing), so a live region announces transitions, not polls.
 */
export function liveStatusText(state: LiveState, pollPeriodMs: number, lastAnswer: string | null): string {
  if (state.paused) return 'Paused';
  if (state.health === 'failing') {
    return `Service unreachable · retrying every ${pollPeriodMs / 1000} s · ${lastAnswer ? `last answer ${lastAnswer}` : 'no answer yet'}`;
  }
  return state.health === 'answering' ? 'Live' : 'Connecting…';
}
