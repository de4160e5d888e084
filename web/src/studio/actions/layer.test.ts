import { describe, expect, it } from "vitest";
import { fakeEditor } from "../../test/studioFakes";
import { newStudioDoc, shapeLayer } from "../model/make";
import type { StudioDoc } from "../model/document";
import type { KeyPress } from "./action";
import { layerActions } from "./layer";

const page = newStudioDoc(100, 100);
const doc: StudioDoc = { ...page, layers: ["A", "B", "C"].map((id) => ({ ...shapeLayer(page, "rect"), id, name: id })) };
const run = (name: string, selected: string | null, press: Partial<KeyPress> = {}) => {
  const { editor, calls } = fakeEditor(doc, selected);
  const input = { key: "ArrowLeft", ctrl: false, shift: false, inField: false, ...press };
  layerActions.find((a) => a.name === name)!.run(editor, input);
  return { calls, edited: editor.edited };
};

describe("keys that edit the selection", () => {
  it("selects a duplicate above its original", () => {
    const r = run("Duplicate", "B");
    expect(r.edited?.layers.map((l) => l.name)).toEqual(["A", "B", "B copy", "C"]);
    expect(r.calls).toEqual(["edit A,B,B copy,C; selects B copy"]);
  });

  it("nudges in place by the step", () => {
    const r = run("Nudge", "B", { key: "ArrowLeft", shift: true });
    expect(r.calls).toEqual(["edit A,B,C; selects B"]);
    expect(r.edited?.layers[1].t).toMatchObject({ x: 40, y: 50 });
  });

  it.each(["Duplicate", "Delete", "Nudge"])("%s edits nothing without a selection", (name) => {
    expect(run(name, null).calls).toEqual([]);
    expect(layerActions.find((a) => a.name === name)!.enabled?.(fakeEditor(doc, "Z").editor)).toBe(false);
  });
});
