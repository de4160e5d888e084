import { describe, expect, it } from "vitest";
import { fakeEditor } from "../../test/studioFakes";
import { newStudioDoc, shapeLayer } from "../model/make";
import type { StudioDoc, StudioLayer } from "../model/document";
import { arrangeActions, dropOnRow, moveLayer, reorderLayer } from "./arrange";

const page = newStudioDoc(100, 100);
const box = (name: string): StudioLayer => ({ ...shapeLayer(page, "rect"), id: name, name });
const threeBoxes = (): StudioDoc => ({ ...page, layers: [box("A"), box("B"), box("C")] });
const names = (doc: StudioDoc) => doc.layers.map((l) => l.name);

describe("a layer's place", () => {
  it.each([
    [0, 5, ["B", "C", "A"]],
    [0, -3, ["A", "B", "C"]],
    [2, 0, ["C", "A", "B"]],
    [1, 2, ["A", "C", "B"]],
  ])("moves layer %d to index %d", (from, to, expected) => {
    const doc = threeBoxes();
    expect(names(moveLayer(doc, doc.layers[from].id, to))).toEqual(expected);
  });

  it("reorders with the editor's commands", () => {
    const doc = threeBoxes();
    const [a, , c] = doc.layers;
    expect(names(reorderLayer(doc, a.id, "front"))).toEqual(["B", "C", "A"]);
    expect(names(reorderLayer(doc, c.id, "back"))).toEqual(["C", "A", "B"]);
    expect(names(reorderLayer(doc, a.id, "up"))).toEqual(["B", "A", "C"]);
    expect(names(dropOnRow(doc, a.id, 0))).toEqual(["B", "C", "A"]);
    expect(reorderLayer(doc, "nobody", "up")).toBe(doc);
  });

  it("gives the document itself for a move that leaves the layer where it was", () => {
    const doc = threeBoxes();
    const [a, b, c] = doc.layers;
    expect(reorderLayer(doc, a.id, "down")).toBe(doc);
    expect(reorderLayer(doc, a.id, "back")).toBe(doc);
    expect(reorderLayer(doc, c.id, "up")).toBe(doc);
    expect(reorderLayer(doc, c.id, "front")).toBe(doc);
    expect(dropOnRow(doc, b.id, 1)).toBe(doc);
    expect(moveLayer(doc, c.id, 9)).toBe(doc);
  });

  it.each<[string, string, string[]]>([
    ["Bring forward", "A", ["edit B,A,C; selects A"]],
    ["Bring forward", "C", []],
    ["Send backward", "C", ["edit A,C,B; selects C"]],
    ["Send backward", "A", []],
  ])("%s with %s selected makes one step, and none at the end of the stack", (name, selected, done) => {
    const { editor, calls } = fakeEditor(threeBoxes(), selected);
    const action = arrangeActions.find((a) => a.name === name)!;
    action.run(editor, { key: "]", ctrl: true, shift: false, inField: false });
    expect(calls).toEqual(done);
  });

  it("moves nothing for a layer gone", () => {
    const { editor, calls } = fakeEditor(threeBoxes(), "Z");
    for (const action of arrangeActions) {
      expect(action.enabled?.(editor)).toBe(false);
      action.run(editor, { key: "]", ctrl: true, shift: false, inField: false });
    }
    expect(calls).toEqual([]);
  });
});
