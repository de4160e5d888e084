import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import type { StudioDoc, StudioLayer } from "./model/document";
import { newStudioDoc, shapeLayer } from "./model/make";
import { DocHistoryState, useDocHistory } from "./history";
import { moveLayer } from "./actions/arrange";
import { toggleLocked, toggleVisible } from "./operations";

const page = newStudioDoc(100, 100);
const box = (name: string): StudioLayer => ({ ...shapeLayer(page, "rect"), name });
const threeBoxes = (): StudioDoc => ({ ...page, layers: [box("A"), box("B"), box("C")] });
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

describe("a typed step (liveSoon)", () => {
  const counting = () => {
    const calls = { now: 0, soon: 0 };
    const h = new DocHistoryState(page, () => (calls.now += 1), () => (calls.soon += 1));
    return { h, calls };
  };

  it("is in the document at once, and its repaints, up to the step's end, may wait", () => {
    const { h, calls } = counting();
    h.begin();
    h.liveSoon(rename("a"));
    h.liveSoon(rename("ab"));
    expect(h.doc.name).toBe("ab");
    expect(h.version).toBe(2);
    h.end();
    expect(h.canUndo).toBe(true);
    expect(calls).toEqual({ now: 0, soon: 3 });
    h.undo();
    expect(h.doc.name).toBe(page.name);
  });

  it("leaves a step that a live edit ended repainting at once", () => {
    const { h, calls } = counting();
    h.begin();
    h.liveSoon(rename("a"));
    h.live(rename("b"));
    h.end();
    expect(calls).toEqual({ now: 2, soon: 1 });
  });
});

describe("a correction (amend)", () => {
  // Marks every doc it corrects, as a picture's own size once loaded would.
  const sized = (doc: StudioDoc) => (doc.name.endsWith(" sized") ? doc : { ...doc, name: `${doc.name} sized` });

  it("is no step of its own, and no undo or redo brings back what it corrected", () => {
    const h = new DocHistoryState(page);
    h.change(rename("a"));
    h.change(rename("b"));
    h.undo();
    const version = h.version;
    h.amend(sized);
    expect(h.doc.name).toBe("a sized");
    expect(h.version).toBe(version + 1);
    h.undo();
    expect(h.doc.name).toBe("Untitled meme sized");
    expect(h.canUndo).toBe(false);
    h.redo();
    h.redo();
    expect(h.doc.name).toBe("b sized");
    expect(h.canRedo).toBe(false);
  });

  it("during a gesture that has changed nothing leaves it recording nothing; one that has, one step", () => {
    const h = new DocHistoryState(page);
    h.begin();
    h.amend(sized);
    h.end();
    expect(h.canUndo).toBe(false);
    h.begin();
    h.live(rename("dragged"));
    h.amend(sized);
    h.end();
    h.undo();
    expect(h.doc.name).toBe("Untitled meme sized");
  });

  it("that changes nothing changes no version", () => {
    const h = new DocHistoryState(page);
    h.amend((d) => d);
    expect(h.version).toBe(0);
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
