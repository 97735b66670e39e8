/** Adds `handler` for the `type` events of `target` (the window unless told); returns the call that removes it. */
export function listen<E extends Event = Event>(type: string, handler: (event: E) => void, target: EventTarget = window): () => void {
  target.addEventListener(type, handler as EventListener);
  return () => target.removeEventListener(type, handler as EventListener);
}
