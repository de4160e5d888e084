import { useCallback, useRef, useState } from "react";

export type StateUpdate<T> = T | ((current: T) => T);

/**
 * State whose `latest` holds a new value as soon as it is set, before the next render, so
 * key handlers that run in between (quick presses) build on it rather than on the last
 * render's copy. The setter takes a value or a function of the latest value.
 */
export function useLatestState<T>(initial: T): [T, (update: StateUpdate<T>) => void, { readonly current: T }] {
  const latest = useRef(initial);
  const [value, setValue] = useState(initial);
  const set = useCallback((update: StateUpdate<T>) => {
    latest.current = typeof update === "function" ? (update as (current: T) => T)(latest.current) : update;
    setValue(latest.current);
  }, []);
  return [value, set, latest];
}
