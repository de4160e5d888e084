// Whether a key or a paste is aimed at a text field, which then keeps it
// rather than a window's own shortcut or paste.
const FIELDS = "input, textarea, select, [contenteditable=''], [contenteditable='true'], [contenteditable='plaintext-only']";

export function isFieldTarget(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.closest !== "function") return false;
  return el.isContentEditable === true || el.closest(FIELDS) !== null;
}
