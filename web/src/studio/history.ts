import { useMemo, useReducer } from "react";
import { newLayerId } from "./doc";
import type { StudioDoc, StudioLayer } from "./doc";

export type DocEdit = (doc: StudioDoc) => StudioDoc;

const undoDepth = 151;

// The history itself, apart from React: the hook below repaints after each of its updates.
export class DocHistoryState {
  doc: StudioDoc;
  version = 0;
  private undoStack: StudioDoc[] = [];
  private redoStack: StudioDoc[] = [];
  private snapshot: StudioDoc | null = null;

  constructor(
    doc: StudioDoc,
    private readonly onUpdate: () => void = () => {},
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
    this.show(edit(this.doc));
  };

  end = (edit?: DocEdit): void => {
    const snapshot = this.snapshot;
    this.snapshot = null;
    if (edit) this.show(edit(this.doc));
    if (snapshot && snapshot !== this.doc) {
      this.record(snapshot);
      this.version += 1;
      this.onUpdate();
    }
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
  end: (edit?: DocEdit) => void;
  undo: () => void;
  redo: () => void;
}

// One history per opened document: the caller keys the editor by project so that
// opening another starts afresh.
export function useDocHistory(initial: StudioDoc): DocHistory {
  const [, repaint] = useReducer((n: number) => n + 1, 0);
  const state = useMemo(() => new DocHistoryState(initial, repaint), [initial]);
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
    end: state.end,
    undo: state.undo,
    redo: state.redo,
  };
}

export type LayerPatch = Partial<StudioLayer> | ((layer: StudioLayer) => Partial<StudioLayer>);

export function updateLayer(doc: StudioDoc, id: string, patch: LayerPatch): StudioDoc {
  return {
    ...doc,
    layers: doc.layers.map((layer) =>
      layer.id === id ? ({ ...layer, ...(typeof patch === "function" ? patch(layer) : patch) } as StudioLayer) : layer,
    ),
  };
}

export function removeLayer(doc: StudioDoc, id: string): StudioDoc {
  return { ...doc, layers: doc.layers.filter((layer) => layer.id !== id) };
}

export function insertLayer(doc: StudioDoc, layer: StudioLayer, aboveId?: string | null): StudioDoc {
  const index = aboveId ? doc.layers.findIndex((l) => l.id === aboveId) : -1;
  const layers = [...doc.layers];
  if (index < 0) layers.push(layer);
  else layers.splice(index + 1, 0, layer);
  return { ...doc, layers };
}

export function moveLayer(doc: StudioDoc, id: string, index: number): StudioDoc {
  const from = doc.layers.findIndex((l) => l.id === id);
  if (from < 0) return doc;
  const layers = [...doc.layers];
  const [layer] = layers.splice(from, 1);
  layers.splice(Math.max(0, Math.min(layers.length, Math.round(index))), 0, layer);
  return { ...doc, layers };
}

export function layerIndex(doc: StudioDoc, id: string): number {
  return doc.layers.findIndex((l) => l.id === id);
}

// The copy is placed directly above its original; the caller selects the returned id.
export function duplicateLayer(doc: StudioDoc, id: string): { doc: StudioDoc; id: string | null } {
  const original = doc.layers.find((l) => l.id === id);
  if (!original) return { doc, id: null };
  const copy = structuredClone(original);
  copy.id = newLayerId("l");
  copy.name = `${original.name} copy`;
  copy.t = { ...copy.t, x: copy.t.x + 20, y: copy.t.y + 20 };
  return { doc: insertLayer(doc, copy, original.id), id: copy.id };
}

export type ReorderCommand = "front" | "back" | "up" | "down";

export function reorderLayer(doc: StudioDoc, id: string, command: ReorderCommand): StudioDoc {
  const index = layerIndex(doc, id);
  if (index < 0) return doc;
  const target =
    command === "front" ? doc.layers.length : command === "back" ? 0 : command === "up" ? index + 1 : Math.max(0, index - 1);
  return moveLayer(doc, id, target);
}

// The layers list shows the top layer first, so its row r is list index n − 1 − r.
export function dropOnRow(doc: StudioDoc, id: string, row: number): StudioDoc {
  return moveLayer(doc, id, doc.layers.length - 1 - row);
}

export function toggleVisible(doc: StudioDoc, id: string): StudioDoc {
  return updateLayer(doc, id, (layer) => ({ visible: !layer.visible }));
}

export function toggleLocked(doc: StudioDoc, id: string): StudioDoc {
  return updateLayer(doc, id, (layer) => ({ locked: !layer.locked }));
}

export function renameLayer(doc: StudioDoc, id: string, entered: string): StudioDoc {
  const name = entered.trim();
  return updateLayer(doc, id, (layer) => ({ name: name || layer.name }));
}
