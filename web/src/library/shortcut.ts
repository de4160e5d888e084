// Accelerator texts recorded from key presses. The key comes from the
// physical key code, so the layout and the held modifiers do not change it
// (Shift+1 still records "1").

export interface KeyPress {
  code: string;
  key?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const NAMED_KEYS: ReadonlySet<string> = new Set([
  "Space",
  "Enter",
  "Backquote",
  "Slash",
  "Period",
  "Comma",
  "Semicolon",
  "Quote",
  "BracketLeft",
  "BracketRight",
  "Backslash",
  "Minus",
  "Equal",
]);

/** The key part of an accelerator for a physical key code, or null. */
export function acceleratorKey(code: string): string | null {
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1];
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  if (/^F([1-9]|1[0-9]|2[0-4])$/.test(code)) return code;
  return NAMED_KEYS.has(code) ? code : null;
}

/** The accelerator a key press gives, or null when it gives none. */
export function acceleratorFromKey(e: KeyPress): string | null {
  const mods: string[] = [];
  if (e.ctrlKey || e.metaKey) mods.push("CommandOrControl");
  if (e.altKey) mods.push("Alt");
  if (e.shiftKey) mods.push("Shift");
  const key = acceleratorKey(e.code);
  if (key === null || mods.length === 0) return null;
  return [...mods, key].join("+");
}

/** What a key press does to a recording field. */
export type RecordingStep =
  | { kind: "stop" } // recording ends, the value stays
  | { kind: "set"; value: string } // the value becomes this, recording ends
  | { kind: "ignore" }; // recording goes on

export function recordKey(e: KeyPress): RecordingStep {
  if (e.key === "Escape" || e.code === "Escape") return { kind: "stop" };
  if (e.code === "Backspace" || e.code === "Delete" || e.key === "Backspace" || e.key === "Delete") {
    return { kind: "set", value: "" };
  }
  const accel = acceleratorFromKey(e);
  return accel === null ? { kind: "ignore" } : { kind: "set", value: accel };
}
