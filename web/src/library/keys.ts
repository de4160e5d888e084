// The library window's keyboard map, apart from the listener that applies it,
// so that which key does what in which state is read and tested in one place.

export type LibraryKeyAction =
  | { kind: "search"; selectText: boolean }
  | { kind: "copy" }
  | { kind: "clearQuery" }
  | { kind: "deselect" };

/** The fields of a key event the map reads. */
export interface KeyFields {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  /** The key went to a text field (the search, a dialog's input). */
  inField: boolean;
}

/** The window's state the map reads. */
export interface LibraryKeyState {
  studio: boolean;
  dialogOpen: boolean;
  hasSelection: boolean;
  hasQuery: boolean;
}

/** What a key press does in the library window, or null; `prevent` when the browser's own action must not run. */
export function libraryKeyAction(
  e: KeyFields,
  s: LibraryKeyState,
): { action: LibraryKeyAction; prevent: boolean } | null {
  // The studio has its own keys.
  if (s.studio) return null;
  const ctrl = e.ctrlKey || e.metaKey;
  const key = e.key.toLowerCase();
  // Ctrl+F is the window's find wherever the focus is.
  if (ctrl && key === "f") return { action: { kind: "search", selectText: true }, prevent: true };
  if (ctrl && key === "c") {
    if (e.inField || s.dialogOpen || !s.hasSelection) return null;
    return { action: { kind: "copy" }, prevent: true };
  }
  if (e.key === "/" && !ctrl) {
    if (e.inField || s.dialogOpen) return null;
    return { action: { kind: "search", selectText: false }, prevent: true };
  }
  // Escape in the search field clears it too; a dialog closes itself.
  if (e.key === "Escape") {
    if (s.dialogOpen) return null;
    return { action: { kind: s.hasQuery ? "clearQuery" : "deselect" }, prevent: false };
  }
  return null;
}
