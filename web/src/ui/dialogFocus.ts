// Keeps the keyboard inside an open dialog: Tab and Shift+Tab go round its
// controls and never reach the page behind the scrim, the dialog starts on
// the field that asks for the focus or else its first control, and on close
// the focus goes back to the control that opened it.
import { createFocusTrap, type FocusTrap } from "focus-trap";
import { tabbable, type CheckOptions } from "tabbable";
import { useEffect, type RefObject } from "react";

const DIALOG = '[role="dialog"]';
const CONTROL = 'button, a[href], input, select, textarea, summary, [tabindex], [contenteditable="true"]';
// The engine's own visibility test, so controls in closed or hidden parts are skipped.
const tabbableOptions: CheckOptions = { displayCheck: "full-native" };

let openDialogs = 0;
// The control outside every dialog that was last focused or pressed: what
// opened the next dialog. A click does not always focus a button, so presses
// count too. Not updated while a dialog is open, so a dialog that replaces
// another still goes back to the first one's opener.
let lastOutside: HTMLElement | null = null;

function noteOutside(e: Event): void {
  if (openDialogs > 0 || !(e.target instanceof Element)) return;
  const control = e.target.closest<HTMLElement>(CONTROL);
  if (control && !control.closest(DIALOG)) lastOutside = control;
}

// From the start, so that the press that opens the first dialog counts.
if (typeof document !== "undefined") {
  document.addEventListener("focusin", noteOutside, true);
  document.addEventListener("mousedown", noteOutside, true);
}

/** Whether focus can go back to `el`: a control still shown, outside every dialog. */
function usable(el: Element | null | undefined): el is HTMLElement {
  return el instanceof HTMLElement && el !== document.body && el.isConnected && !el.closest(DIALOG);
}

/** The control a dialog starts on: the one already focused inside it (a field
 *  with autoFocus), the first control of its body (not the head's close
 *  button), or else its first control or the box. */
function initialControl(box: HTMLElement): HTMLElement {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== box && box.contains(active)) return active;
  const controls = tabbable(box, tabbableOptions) as HTMLElement[];
  return controls.find((c) => !c.closest(".dialog-head")) ?? controls[0] ?? box;
}

/** Traps the focus in the dialog box `ref` while it is mounted. The box needs
 *  tabIndex -1, so that it can hold the focus when it has no control. */
export function useDialogFocus(ref: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const box = ref.current;
    if (!box) return;
    const opener = lastOutside;
    openDialogs++;
    let trap: FocusTrap | null = createFocusTrap(box, {
      initialFocus: () => initialControl(box),
      fallbackFocus: box,
      // Escape and presses on the scrim are the dialog's own to handle.
      escapeDeactivates: false,
      clickOutsideDeactivates: false,
      allowOutsideClick: true,
      returnFocusOnDeactivate: true,
      setReturnFocus: (before) => (usable(opener) ? opener : usable(before) ? before : false),
      tabbableOptions,
    });
    try {
      trap.activate();
    } catch {
      // A box that is not in the document any more has nothing to trap.
      trap = null;
    }
    return () => {
      openDialogs--;
      trap?.deactivate();
    };
  }, [ref]);
}
