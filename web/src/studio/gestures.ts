import { useEffect, useRef, useState } from "react";
import { isFieldTarget } from "../ui/fieldTarget";

const modifiers = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph"]);

/**
 * Ends a gesture wherever its input is let go: a button released anywhere in the window
 * (also outside the panel that started it), a key released (when `keys`), or the window
 * losing the focus, so no gesture is left open to record a stale snapshot later.
 */
export function useGestureEnd(end: () => void, active: () => boolean, keys = false): void {
  const live = useRef({ end, active, keys });
  live.current = { end, active, keys };
  useEffect(() => {
    const stop = () => {
      if (live.current.active()) live.current.end();
    };
    const keyUp = (e: KeyboardEvent) => {
      if (live.current.keys && !modifiers.has(e.key)) stop();
    };
    window.addEventListener("pointerup", stop, true);
    window.addEventListener("pointercancel", stop, true);
    window.addEventListener("mouseup", stop, true);
    window.addEventListener("keyup", keyUp, true);
    window.addEventListener("blur", stop);
    return () => {
      window.removeEventListener("pointerup", stop, true);
      window.removeEventListener("pointercancel", stop, true);
      window.removeEventListener("mouseup", stop, true);
      window.removeEventListener("keyup", keyUp, true);
      window.removeEventListener("blur", stop);
    };
  }, []);
}

/** Whether the space bar is held outside a text field: the canvas pans while it is. */
export function useSpaceHeld(): boolean {
  const [space, setSpace] = useState(false);
  useEffect(() => {
    const down = (e: KeyboardEvent) => {
      if (e.key === " " && !isFieldTarget(e.target)) {
        e.preventDefault();
        setSpace(true);
      }
    };
    const up = (e: KeyboardEvent) => {
      if (e.key === " ") setSpace(false);
    };
    window.addEventListener("keydown", down);
    window.addEventListener("keyup", up);
    return () => {
      window.removeEventListener("keydown", down);
      window.removeEventListener("keyup", up);
    };
  }, []);

  return space;
}
