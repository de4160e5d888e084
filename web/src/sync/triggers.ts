import { listen as shellListen } from "../bridge/shell";

export const ROUND_EVERY_MS = 20_000;
export const AFTER_CHANGE_MS = 1_500;

/** Starts the main window's sync triggers: a round at once, every 20 s, and
 *  1.5 s after the last of a burst of "library-changed". The timer's round
 *  waits while the client holds back the retry of a failed one. Returns the stop. */
export function startSyncTriggers(
  client: { kick(by?: "change" | "timer"): void; retryHeldFor(): number },
  listen: (name: string, handler: () => void) => () => void = shellListen,
): () => void {
  let delayed: ReturnType<typeof setTimeout> | undefined;
  let held: ReturnType<typeof setTimeout> | undefined;
  const unlisten = listen("library-changed", () => {
    clearTimeout(delayed);
    delayed = setTimeout(() => client.kick(), AFTER_CHANGE_MS);
  });
  // A round that failed again meanwhile holds the retry back anew.
  const tick = () => {
    const wait = client.retryHeldFor();
    if (wait <= 0) client.kick("timer");
    else if (held === undefined) {
      held = setTimeout(() => {
        held = undefined;
        tick();
      }, wait);
    }
  };
  const timer = setInterval(tick, ROUND_EVERY_MS);
  client.kick();
  return () => {
    clearInterval(timer);
    clearTimeout(delayed);
    clearTimeout(held);
    unlisten();
  };
}
