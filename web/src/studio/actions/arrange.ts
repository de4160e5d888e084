// A layer's place in the stack: every way of moving one up or down goes through here.
import type { StudioDoc } from "../model/document";
import { hasSelection, type StudioAction } from "./action";

/** The document itself when the layer is not there or would stay where it is, so no step is recorded. */
export function moveLayer(doc: StudioDoc, id: string, index: number): StudioDoc {
  const from = doc.layers.findIndex((l) => l.id === id);
  if (from < 0) return doc;
  const to = Math.max(0, Math.min(doc.layers.length - 1, Math.round(index)));
  if (to === from) return doc;
  const layers = [...doc.layers];
  const [layer] = layers.splice(from, 1);
  layers.splice(to, 0, layer);
  return { ...doc, layers };
}

export function layerIndex(doc: StudioDoc, id: string): number {
  return doc.layers.findIndex((l) => l.id === id);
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

const reorderSelected = (name: string, key: string, command: ReorderCommand): StudioAction => ({
  name,
  keys: [{ key, ctrl: true }],
  inField: "also",
  prevent: true,
  enabled: hasSelection,
  run: (editor) => {
    const id = editor.selected;
    if (!id) return;
    const next = reorderLayer(editor.doc, id, command);
    if (next !== editor.doc) editor.edit(next, id);
  },
});

export const arrangeActions: readonly StudioAction[] = [
  reorderSelected("Bring forward", "]", "up"),
  reorderSelected("Send backward", "[", "down"),
];
