// The Studio editor's keys, apart from React: what a key press does given the editor's
// state, and what the ones that edit do to the document.
import type { StudioDoc } from "./model/document";
import { studioTools, type ToolId, type ZoomCommand } from "./editing";
import { duplicateLayer, layerIndex, moveLayer, removeLayer, updateLayer } from "./operations";

export type KeyAction =
  | { kind: "blur" }
  | { kind: "undo" }
  | { kind: "redo" }
  | { kind: "save" }
  | { kind: "duplicate" }
  | { kind: "zoom"; detail: ZoomCommand }
  | { kind: "copy" }
  | { kind: "raise" }
  | { kind: "lower" }
  | { kind: "delete" }
  | { kind: "deselect" }
  | { kind: "nudge"; dx: number; dy: number }
  | { kind: "brush"; size: number }
  | { kind: "tool"; tool: ToolId };

export interface KeyInput {
  key: string;
  ctrl: boolean;
  shift: boolean;
  inField: boolean;
  hasSelection: boolean;
  brushSize: number;
}

/** What a key press does in the editor, or null; `prevent` when the browser's own action must not run. */
export function editorKeyAction(input: KeyInput): { action: KeyAction | null; prevent: boolean } | null {
  const { ctrl, shift, inField, hasSelection } = input;
  const key = input.key.length === 1 ? input.key.toLowerCase() : input.key;
  const act = (action: KeyAction | null, prevent = true) => ({ action, prevent });
  if (key === "Escape" && inField) return act({ kind: "blur" }, false);
  if (ctrl) {
    if (key === "z" && !inField) return act(shift ? { kind: "redo" } : { kind: "undo" });
    if (key === "y" && !inField) return act({ kind: "redo" });
    if (key === "s") return act({ kind: "save" });
    if (key === "d") return hasSelection ? act({ kind: "duplicate" }) : null;
    if (key === "0") return act({ kind: "zoom", detail: "fit" });
    if (key === "1") return act({ kind: "zoom", detail: "100" });
    if (key === "=" || key === "+") return act({ kind: "zoom", detail: "in" });
    if (key === "-") return act({ kind: "zoom", detail: "out" });
    if (key === "c" && shift) return act({ kind: "copy" });
    if (key === "]") return hasSelection ? act({ kind: "raise" }) : null;
    if (key === "[") return hasSelection ? act({ kind: "lower" }) : null;
    return null;
  }
  if (inField) return null;
  if (key === "Delete" || key === "Backspace") return hasSelection ? act({ kind: "delete" }) : null;
  if (key === "Escape") return act({ kind: "deselect" }, false);
  const arrows: Record<string, [number, number]> = {
    ArrowLeft: [-1, 0],
    ArrowRight: [1, 0],
    ArrowUp: [0, -1],
    ArrowDown: [0, 1],
  };
  if (arrows[key]) {
    if (!hasSelection) return null;
    const step = shift ? 10 : 1;
    return act({ kind: "nudge", dx: arrows[key][0] * step, dy: arrows[key][1] * step });
  }
  if (key === "[") return act({ kind: "brush", size: Math.max(1, Math.round(input.brushSize / 1.25)) }, false);
  if (key === "]") return act({ kind: "brush", size: Math.min(200, Math.round(input.brushSize * 1.25)) }, false);
  const tool = studioTools.find((t) => t.key.toLowerCase() === key);
  if (tool) return act({ kind: "tool", tool: tool.id }, false);
  return null;
}

/**
 * The document and selection after a key that edits the selected layer, or null when the
 * key does not edit (or there is nothing to edit); the editor records the result as one step.
 */
export function keyEdit(
  doc: StudioDoc,
  selected: string | null,
  action: KeyAction,
): { doc: StudioDoc; selected: string | null } | null {
  if (!selected) return null;
  switch (action.kind) {
    case "duplicate": {
      const r = duplicateLayer(doc, selected);
      return r.id ? { doc: r.doc, selected: r.id } : null;
    }
    case "raise":
    case "lower": {
      const i = layerIndex(doc, selected);
      if (i < 0) return null;
      return { doc: moveLayer(doc, selected, action.kind === "raise" ? i + 1 : Math.max(0, i - 1)), selected };
    }
    case "delete":
      return { doc: removeLayer(doc, selected), selected: null };
    case "nudge":
      return {
        doc: updateLayer(doc, selected, (l) => ({ t: { ...l.t, x: l.t.x + action.dx, y: l.t.y + action.dy } })),
        selected,
      };
    default:
      return null;
  }
}
