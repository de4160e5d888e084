import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

vi.mock("./captions", async (original) => ({
  ...(await original<typeof import("./captions")>()),
  renderSlot: (await import("./fakeCaptions")).renderSlot,
}));

import { newStudioDoc, shapeLayer } from "./doc";
import type { StudioDoc, StudioLayer } from "./doc";
import {
  DocHistoryState,
  dropOnRow,
  duplicateLayer,
  insertLayer,
  moveLayer,
  removeLayer,
  renameLayer,
  reorderLayer,
  toggleLocked,
  toggleVisible,
  updateLayer,
  useDocHistory,
} from "./history";

const page = newStudioDoc(100, 100);
const box = (name: string): StudioLayer => ({ ...shapeLayer(page, "rect"), name });
const threeBoxes = (): StudioDoc => ({ ...page, layers: [box("A"), box("B"), box("C")] });
const names = (doc: StudioDoc) => doc.layers.map((l) => l.name);
const rename = (name: string) => (doc: StudioDoc) => ({ ...doc, name });

describe("DocHistoryState", () => {
  it("keeps 151 undo steps", () => {
    const h = new DocHistoryState(page);
    for (let i = 1; i <= 200; i++) h.change(rename(`after ${i}`));
    expect(h.version).toBe(200);
    let undone = 0;
    while (h.canUndo) {
      h.undo();
      undone += 1;
    }
    expect(undone).toBe(151);
    expect(h.doc.name).toBe("after 49");
    h.undo();
    expect(h.doc.name).toBe("after 49");
  });

  it("records nothing for an edit that returns its input and keeps the redo stack", () => {
    const h = new DocHistoryState(threeBoxes());
    h.change(rename("x"));
    h.undo();
    const version = h.version;
    h.change((doc) => moveLayer(doc, "nobody", 0));
    expect(h.version).toBe(version);
    expect(h.canRedo).toBe(true);
    h.redo();
    expect(h.doc.name).toBe("x");
  });

  it("empties the redo stack on a new step; undo and redo on empty stacks do nothing", () => {
    const h = new DocHistoryState(page);
    h.undo();
    h.redo();
    expect(h.doc).toBe(page);
    expect(h.version).toBe(0);
    h.change(rename("a"));
    h.change(rename("b"));
    h.undo();
    expect(h.canRedo).toBe(true);
    h.change(rename("c"));
    expect(h.canRedo).toBe(false);
    h.undo();
    expect(h.doc.name).toBe("a");
  });

  it("records a gesture as one step back to the first begin", () => {
    const h = new DocHistoryState(page);
    h.begin();
    h.live(rename("1"));
    h.begin();
    h.live(rename("2"));
    h.end();
    expect(h.doc.name).toBe("2");
    expect(h.version).toBe(3);
    h.undo();
    expect(h.doc).toBe(page);
    expect(h.canUndo).toBe(false);
  });

  it("folds the end's result into the same step", () => {
    const h = new DocHistoryState(page);
    h.begin();
    h.live(rename("drag"));
    h.end(rename("folded"));
    expect(h.doc.name).toBe("folded");
    h.undo();
    expect(h.doc).toBe(page);
  });

  it.each([
    ["begin then end", (h: DocHistoryState) => (h.begin(), h.end())],
    ["end without begin", (h: DocHistoryState) => h.end()],
    ["live without a gesture", (h: DocHistoryState) => h.live(rename("shown"))],
  ])("%s records nothing", (_, run) => {
    const h = new DocHistoryState(page);
    run(h);
    expect(h.canUndo).toBe(false);
  });

  it("builds several updates of one handler on each other", () => {
    const h = new DocHistoryState(threeBoxes());
    const [a, b] = h.doc.layers;
    h.change((doc) => toggleVisible(doc, a.id));
    h.change((doc) => toggleLocked(doc, b.id));
    expect(h.doc.layers[0].visible).toBe(false);
    expect(h.doc.layers[1].locked).toBe(true);
  });
});

describe("useDocHistory", () => {
  it("repaints with the current document and counts versions", () => {
    const { result } = renderHook(() => useDocHistory(page));
    expect(result.current).toMatchObject({ version: 0, canUndo: false, canRedo: false });
    act(() => {
      result.current.change(rename("one"));
      result.current.change(rename(result.current.docRef.current.name + " two"));
    });
    expect(result.current.doc.name).toBe("one two");
    expect(result.current.version).toBe(2);
    expect(result.current.canUndo).toBe(true);
    act(() => result.current.undo());
    expect(result.current.doc.name).toBe("one");
    expect(result.current.canRedo).toBe(true);
  });
});

describe("layer operations", () => {
  it("patches one layer and shares the others", () => {
    const doc = threeBoxes();
    const next = updateLayer(doc, doc.layers[1].id, { opacity: 0.5 });
    expect(next.layers[1]).toMatchObject({ opacity: 0.5, name: "B" });
    expect(next.layers[0]).toBe(doc.layers[0]);
    expect(doc.layers[1].opacity).toBe(1);
    const withFn = updateLayer(doc, doc.layers[0].id, (l) => ({ name: l.name + "!" }));
    expect(names(withFn)).toEqual(["A!", "B", "C"]);
    const unknown = updateLayer(doc, "nobody", { opacity: 0 });
    expect(unknown).not.toBe(doc);
    expect(unknown.layers).toEqual(doc.layers);
  });

  it("an unknown id still makes a step for update and remove", () => {
    const h = new DocHistoryState(threeBoxes());
    h.change((doc) => updateLayer(doc, "nobody", { opacity: 0 }));
    h.change((doc) => removeLayer(doc, "nobody"));
    expect(h.version).toBe(2);
  });

  it("inserts above a layer or on top", () => {
    const doc = threeBoxes();
    expect(names(insertLayer(doc, box("N"), doc.layers[0].id))).toEqual(["A", "N", "B", "C"]);
    expect(names(insertLayer(doc, box("N")))).toEqual(["A", "B", "C", "N"]);
    expect(names(insertLayer(doc, box("N"), "nobody"))).toEqual(["A", "B", "C", "N"]);
    expect(names(removeLayer(doc, doc.layers[1].id))).toEqual(["A", "C"]);
  });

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
    const still = reorderLayer(doc, a.id, "down");
    expect(still).not.toBe(doc);
    expect(names(still)).toEqual(["A", "B", "C"]);
    expect(names(dropOnRow(doc, a.id, 0))).toEqual(["B", "C", "A"]);
    expect(reorderLayer(doc, "nobody", "up")).toBe(doc);
  });

  it("duplicates a layer above itself, shifted by 20 px", () => {
    const doc = threeBoxes();
    const original = doc.layers[0];
    const first = duplicateLayer(doc, original.id);
    const copy = first.doc.layers[1];
    expect(names(first.doc)).toEqual(["A", "A copy", "B", "C"]);
    expect(copy.id).toBe(first.id);
    expect(copy.id).not.toBe(original.id);
    expect(copy.t).toEqual({ ...original.t, x: original.t.x + 20, y: original.t.y + 20 });
    expect(copy.t).not.toBe(original.t);
    const second = duplicateLayer(first.doc, copy.id);
    expect(second.doc.layers[2].name).toBe("A copy copy");
    expect(duplicateLayer(doc, "nobody").doc).toBe(doc);
  });

  it("keeps a panel's frame when duplicating", () => {
    const panel = {
      ...box("P"),
      kind: "image",
      frame: { x: 0, y: 0, w: 10, h: 10 },
    } as unknown as StudioLayer;
    const doc = { ...page, layers: [panel] };
    const copy = duplicateLayer(doc, panel.id).doc.layers[1] as { frame: object };
    expect(copy.frame).toEqual({ x: 0, y: 0, w: 10, h: 10 });
  });

  it("renames with the trimmed entry and keeps the name for an empty one", () => {
    const doc = threeBoxes();
    const id = doc.layers[0].id;
    expect(renameLayer(doc, id, "  Cat  ").layers[0].name).toBe("Cat");
    expect(renameLayer(doc, id, "   ").layers[0].name).toBe("A");
  });
});
