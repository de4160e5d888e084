// Keys that edit the selected layer: each recorded as one step.
import type { StudioDoc } from "../model/document";
import { duplicateLayer, removeLayer, updateLayer } from "../operations";
import { hasSelection, type KeyPress, type StudioAction, type StudioEditorTarget } from "./action";

type SelectedEdit = (doc: StudioDoc, id: string, press: KeyPress) => { doc: StudioDoc; selected: string | null } | null;

const editSelected =
  (edit: SelectedEdit) =>
  (editor: StudioEditorTarget, press: KeyPress): void => {
    if (!editor.selected) return;
    const result = edit(editor.doc, editor.selected, press);
    if (result) editor.edit(result.doc, result.selected);
  };

const arrows: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

export const layerActions: readonly StudioAction[] = [
  {
    name: "Duplicate",
    keys: [{ key: "d", ctrl: true }],
    inField: "also",
    prevent: true,
    enabled: hasSelection,
    run: editSelected((doc, id) => {
      const r = duplicateLayer(doc, id);
      return r.id ? { doc: r.doc, selected: r.id } : null;
    }),
  },
  {
    name: "Delete",
    keys: [{ key: "Delete" }, { key: "Backspace" }],
    prevent: true,
    enabled: hasSelection,
    run: editSelected((doc, id) => ({ doc: removeLayer(doc, id), selected: null })),
  },
  {
    name: "Nudge",
    keys: Object.keys(arrows).map((key) => ({ key })),
    prevent: true,
    enabled: hasSelection,
    run: editSelected((doc, id, press) => {
      const step = press.shift ? 10 : 1;
      const [dx, dy] = arrows[press.key].map((d) => d * step);
      return { doc: updateLayer(doc, id, (l) => ({ t: { ...l.t, x: l.t.x + dx, y: l.t.y + dy } })), selected: id };
    }),
  },
];
