/**
 * How long a button that takes a field's words waits for keys still on their way (ms). The
 * engine hands the page key presses one at a time and a click on its own: on a busy page a
 * click can come before the last keys typed ahead of it, which come a few tens of ms later.
 */
export const KEY_GRACE = 200;

/** When the last key reached the page (performance.now), kept by `noteKey`. */
export interface KeyClock {
  last: number;
}

export function noteKey(clock: KeyClock): void {
  clock.last = performance.now();
}

/**
 * Runs `run` once no key has come for `grace` ms, counting from now: a key that comes
 * meanwhile waits another `grace` from itself. Returns the way to give up.
 */
export function whenKeysSettle(clock: KeyClock, run: () => void, grace = KEY_GRACE): () => void {
  let timer: ReturnType<typeof setTimeout>;
  const from = Math.max(clock.last, performance.now());
  const check = () => {
    const wait = Math.max(clock.last, from) + grace - performance.now();
    if (wait > 0) timer = setTimeout(check, wait);
    else run();
  };
  timer = setTimeout(check, grace);
  return () => clearTimeout(timer);
}
