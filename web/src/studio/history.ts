import { startTransition, useMemo, useReducer } from "react";
import type { StudioDoc } from "./model/document";

export type DocEdit = (doc: StudioDoc) => StudioDoc;

const undoDepth = 151;
/** How long the editor's repaint after a typed step may wait (ms): the field itself shows each key at once. */
export const TYPING_REPAINT = 200;

// The history itself, apart from React: the hook below repaints after each of its updates.
export class DocHistoryState {
  doc: StudioDoc;
  version = 0;
  private undoStack: StudioDoc[] = [];
  private redoStack: StudioDoc[] = [];
  private snapshot: StudioDoc | null = null;
  // The open step was typed (liveSoon): its repaints may wait.
  private typing = false;

  constructor(
    doc: StudioDoc,
    private readonly onUpdate: () => void = () => {},
    private readonly onUpdateSoon: () => void = onUpdate,
  ) {
    this.doc = doc;
  }

  get canUndo(): boolean {
    return this.undoStack.length > 0;
  }

  get canRedo(): boolean {
    return this.redoStack.length > 0;
  }

  get undoCount(): number {
    return this.undoStack.length;
  }

  private show(doc: StudioDoc): void {
    this.doc = doc;
    this.version += 1;
    this.onUpdate();
  }

  private record(previous: StudioDoc): void {
    if (this.undoStack.length >= undoDepth) this.undoStack.splice(0, this.undoStack.length - (undoDepth - 1));
    this.undoStack.push(previous);
    this.redoStack = [];
  }

  change = (edit: DocEdit): void => {
    const current = this.doc;
    const next = edit(current);
    if (next === current) return;
    this.record(current);
    this.show(next);
  };

  begin = (): void => {
    if (!this.snapshot) this.snapshot = this.doc;
  };

  live = (edit: DocEdit): void => {
    this.typing = false;
    this.show(edit(this.doc));
  };

  /**
   * A live step whose repaint may wait until the page has time for it: typing, where the
   * field shows its own text at once and the next key must not wait for the whole editor
   * (and the page) to be drawn again. The document has the step at once, for whatever
   * reads it next (a store, a quit, a key).
   */
  liveSoon = (edit: DocEdit): void => {
    this.doc = edit(this.doc);
    this.version += 1;
    this.typing = true;
    this.onUpdateSoon();
  };

  end = (edit?: DocEdit): void => {
    const snapshot = this.snapshot;
    const typing = this.typing;
    this.snapshot = null;
    this.typing = false;
    if (edit) this.show(edit(this.doc));
    if (snapshot && snapshot !== this.doc) {
      this.record(snapshot);
      this.version += 1;
      // A typed step ends on its key's release: the Undo it brings can wait with the rest.
      (typing && !edit ? this.onUpdateSoon : this.onUpdate)();
    }
  };

  /**
   * Applies a correction that is no one's edit (a picture's own size, known once it has
   * loaded) to the current document and to every one the history holds, so it is no
   * step of its own and no undo or redo brings back what it corrected.
   */
  amend = (edit: DocEdit): void => {
    const current = this.doc;
    const next = edit(current);
    if (next === current) return;
    this.undoStack = this.undoStack.map(edit);
    this.redoStack = this.redoStack.map(edit);
    // A gesture that has changed nothing yet still records nothing.
    if (this.snapshot) this.snapshot = this.snapshot === current ? next : edit(this.snapshot);
    this.show(next);
  };

  undo = (): void => {
    const entry = this.undoStack.pop();
    if (!entry) return;
    this.redoStack.push(this.doc);
    this.show(entry);
  };

  redo = (): void => {
    const entry = this.redoStack.pop();
    if (!entry) return;
    this.undoStack.push(this.doc);
    this.show(entry);
  };
}

export interface DocHistory {
  doc: StudioDoc;
  docRef: { readonly current: StudioDoc };
  version: number;
  canUndo: boolean;
  canRedo: boolean;
  change: (edit: DocEdit) => void;
  begin: () => void;
  live: (edit: DocEdit) => void;
  liveSoon: (edit: DocEdit) => void;
  end: (edit?: DocEdit) => void;
  amend: (edit: DocEdit) => void;
  undo: () => void;
  redo: () => void;
}

// One history per opened document: the caller keys the editor by project so that
// opening another starts afresh.
export function useDocHistory(initial: StudioDoc): DocHistory {
  const [, repaint] = useReducer((n: number) => n + 1, 0);
  const state = useMemo(() => {
    // Repaints that can wait come at most one a TYPING_REPAINT, so quick keys share one, and
    // each is a transition, which React draws in slices between the keys.
    let waiting = false;
    const soon = () => {
      if (waiting) return;
      waiting = true;
      setTimeout(() => {
        waiting = false;
        startTransition(repaint);
      }, TYPING_REPAINT);
    };
    return new DocHistoryState(initial, repaint, soon);
  }, [initial]);
  const docRef = useMemo(
    () => ({
      get current() {
        return state.doc;
      },
    }),
    [state],
  );
  return {
    doc: state.doc,
    docRef,
    version: state.version,
    canUndo: state.canUndo,
    canRedo: state.canRedo,
    change: state.change,
    begin: state.begin,
    live: state.live,
    liveSoon: state.liveSoon,
    end: state.end,
    amend: state.amend,
    undo: state.undo,
    redo: state.redo,
  };
}
