// Keys that drive the editor rather than edit the document: history, storing, the view,
// copying, the selection, the brush and the tools.
import { studioTools, type ZoomCommand } from "../editing";
import type { StudioAction } from "./action";

const zoom = (name: string, keys: string[], command: ZoomCommand): StudioAction => ({
  name,
  keys: keys.map((key) => ({ key, ctrl: true })),
  inField: "also",
  prevent: true,
  run: (editor) => editor.zoom(command),
});

export const editorActions: readonly StudioAction[] = [
  {
    name: "Leave the field",
    keys: [{ key: "Escape", ctrl: "either" }],
    inField: "only",
    prevent: false,
    run: (e) => e.blurField(),
  },
  { name: "Undo", keys: [{ key: "z", ctrl: true, shift: false }], prevent: true, run: (e) => e.undo() },
  {
    name: "Redo",
    keys: [
      { key: "z", ctrl: true, shift: true },
      { key: "y", ctrl: true },
    ],
    prevent: true,
    run: (e) => e.redo(),
  },
  { name: "Save", keys: [{ key: "s", ctrl: true }], inField: "also", prevent: true, run: (e) => e.save() },
  zoom("Fit", ["0"], "fit"),
  zoom("Actual size", ["1"], "100"),
  zoom("Zoom in", ["=", "+"], "in"),
  zoom("Zoom out", ["-"], "out"),
  { name: "Copy", keys: [{ key: "c", ctrl: true, shift: true }], inField: "also", prevent: true, run: (e) => e.copy() },
  { name: "Deselect", keys: [{ key: "Escape" }], prevent: false, run: (e) => e.deselect() },
  {
    name: "Smaller brush",
    keys: [{ key: "[" }],
    prevent: false,
    run: (e) => e.setBrushSize(Math.max(1, Math.round(e.brushSize / 1.25))),
  },
  {
    name: "Larger brush",
    keys: [{ key: "]" }],
    prevent: false,
    run: (e) => e.setBrushSize(Math.min(200, Math.round(e.brushSize * 1.25))),
  },
  ...studioTools.map(
    (tool): StudioAction => ({
      name: tool.label,
      keys: [{ key: tool.key.toLowerCase() }],
      prevent: false,
      run: (e) => e.setTool(tool.id),
    }),
  ),
];
