// The page's one rule for showing what the user (or this window) has just
// written while the copy read back from the back end may still be older:
// the library window's meme fields and the sync client's settings use it.
import { useReducer, useRef } from "react";

/** A value the user has changed locally while the library still shows an
 *  older one. The library reloads only some time after the back end has
 *  answered, and a reload that started before an answer may still carry an
 *  earlier value: `stale` holds every value the library may show meanwhile
 *  (the one before the edits and each one sent since), so none of those can
 *  replace the user's latest edit. */
export interface LocalEdit<T> {
  value: T;
  stale: T[];
  inFlight: number;
  failed: boolean;
}

export type Equal<T> = (a: T, b: T) => boolean;

export const sameValue: Equal<unknown> = (a, b) => a === b;

export const sameSet: Equal<readonly string[]> = (a, b) =>
  a.length === b.length && a.every((x) => b.includes(x));

export const sameList: Equal<readonly string[]> = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);

/** Starts one more edit on top of whatever is shown now. */
export function beginEdit<T>(edit: LocalEdit<T> | null, library: T, next: T): LocalEdit<T> {
  const base = edit ?? { value: library, stale: [library], inFlight: 0, failed: false };
  return { value: next, stale: [...base.stale, base.value], inFlight: base.inFlight + 1, failed: base.failed };
}

/** One of the edits has been answered. */
export function settleEdit<T>(edit: LocalEdit<T> | null, ok: boolean): LocalEdit<T> | null {
  if (!edit) return null;
  return { ...edit, inFlight: Math.max(0, edit.inFlight - 1), failed: edit.failed || !ok };
}

/** Whether the library's value may now be shown instead of the local edit:
 *  never while an edit is unanswered; after a failure, the library's value
 *  is the truth; otherwise once the library has the latest edit, or a value
 *  that none of the edits produced (cleaned by the back end, or changed
 *  elsewhere). */
export function resolveEdit<T>(edit: LocalEdit<T> | null, library: T, equal: Equal<T>): LocalEdit<T> | null {
  if (!edit || edit.inFlight > 0) return edit;
  if (edit.failed || equal(edit.value, library)) return null;
  return edit.stale.some((s) => equal(s, library)) ? edit : null;
}

export interface Latest<T> {
  /** What to show and to build the next change on. */
  value: T;
  /** Records a change at once; call the answer with whether it was saved. */
  begin: (next: T) => (ok: boolean) => void;
}

/** The latest value of one field of a record that the library reloads. */
export function useLatest<T>(library: T, equal: Equal<T> = sameValue as Equal<T>): Latest<T> {
  const edit = useRef<LocalEdit<T> | null>(null);
  const libraryNow = useRef(library);
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  libraryNow.current = library;
  edit.current = resolveEdit(edit.current, library, equal);
  const begin = useRef((next: T) => {
    edit.current = beginEdit(edit.current, libraryNow.current, next);
    rerender();
    return (ok: boolean) => {
      edit.current = resolveEdit(settleEdit(edit.current, ok), libraryNow.current, equal);
      rerender();
    };
  }).current;
  return {
    get value() {
      return edit.current ? edit.current.value : libraryNow.current;
    },
    begin,
  };
}
