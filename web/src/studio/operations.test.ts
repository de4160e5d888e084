import { describe, expect, it } from "vitest";

import { meme } from "../test/bridge";
import { fakeMeasure, memeSource as source } from "../test/studioFakes";
import { DocHistoryState } from "./history";
import type { StudioDoc, StudioLayer } from "./model/document";
import type { ImageLayer } from "./model/image";
import { emptyPanel, imageLayerFromMeme, newStudioDoc, shapeLayer, textLayer } from "./model/make";
import type { TextLayer } from "./model/text";
import {
  bakeTextScale,
  duplicateLayer,
  fillPanel,
  insertLayer,
  placeMemeEdit,
  removeLayer,
  renameLayer,
  resizePage,
  textEditPatch,
  updateLayer,
} from "./operations";
import { setTextMeasurer } from "./model/measure";

setTextMeasurer(fakeMeasure);

const page = newStudioDoc(100, 100);
const box = (name: string): StudioLayer => ({ ...shapeLayer(page, "rect"), name });
const threeBoxes = (): StudioDoc => ({ ...page, layers: [box("A"), box("B"), box("C")] });
const names = (doc: StudioDoc) => doc.layers.map((l) => l.name);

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
    // An entry that changes nothing is no step.
    for (const entry of ["   ", "A", " A "]) expect(renameLayer(doc, id, entry)).toBe(doc);
  });
});

describe("placing memes", () => {
  const doc = newStudioDoc(1000, 800);
  const pic = meme({ width: 2000, height: 1000, title: "Cat" });

  it("adds a new layer at the centre, fitted within 90 % of the page and never enlarged", () => {
    const r = placeMemeEdit(doc, pic, null, null, null);
    const layer = r.doc.layers[0] as ImageLayer;
    expect(r.selected).toBe(layer.id);
    expect(layer.t).toMatchObject({ x: 500, y: 400, scaleX: 0.45 });
    const small = placeMemeEdit(doc, meme({ width: 100, height: 100 }), { x: 10, y: 20 }, null, null);
    expect(small.doc.layers[0].t).toMatchObject({ x: 10, y: 20, scaleX: 1 });
  });

  it("fills an empty panel that is selected when no point is given", () => {
    const panel = emptyPanel({ x: 0, y: 0, w: 500, h: 400 });
    const withPanel = { ...doc, layers: [panel] };
    const r = placeMemeEdit(withPanel, pic, null, null, panel.id);
    expect(r.doc.layers).toHaveLength(1);
    expect((r.doc.layers[0] as ImageLayer).path).toBe(pic.path);
    expect(r.doc.layers[0].name).toBe("Cat");
    // With a drop point the selected panel is left alone.
    expect(placeMemeEdit(withPanel, pic, { x: 5, y: 5 }, null, panel.id).doc.layers).toHaveLength(2);
  });

  it("replaces a free picture in place, fitting inside the old one's box on the page", () => {
    const old = imageLayerFromMeme(meme({ width: 400, height: 400 }), doc, { x: 300, y: 200 });
    const placed: ImageLayer = { ...old, t: { ...old.t, scaleX: -0.5, scaleY: 0.5, rotation: 30 }, mask: "data:image/png;base64,x" };
    const r = placeMemeEdit({ ...doc, layers: [placed] }, pic, null, placed.id, null);
    const layer = r.doc.layers[0] as ImageLayer;
    expect(layer.t).toMatchObject({ x: 300, y: 200, rotation: 30, scaleX: 0.1, scaleY: 0.1 });
    expect(layer).toMatchObject({ w: 2000, h: 1000, mask: null, memeId: pic.id, name: "Cat" });
  });

  it("counts a meme without a size as 512 square", () => {
    const r = placeMemeEdit(doc, meme({ width: null as unknown as number, height: null as unknown as number }), null, null, null);
    expect(r.doc.layers[0]).toMatchObject({ w: 512, h: 512 });
  });
});

describe("panels", () => {
  it("fills a panel so the picture covers it", () => {
    const panel = emptyPanel({ x: 0, y: 500, w: 500, h: 500 }, "Bottom");
    expect(panel).toMatchObject({ path: null, mediaKind: "image", mime: "", w: 500, h: 500, t: { x: 250, y: 750 } });
    const filled = fillPanel({ ...panel, mask: "data:image/png;base64,xx", edge: "ink" }, source({ width: 1000, height: 500 }));
    expect(filled).toMatchObject({ id: panel.id, name: "Cat", edge: "ink", mask: null, w: 1000, h: 500 });
    expect(filled.t).toEqual({ x: 250, y: 750, scaleX: 1, scaleY: 1, rotation: 0 });
    expect(fillPanel(panel, source({ title: "" })).name).toBe("Bottom");
  });
});

describe("textEditPatch", () => {
  const doc = newStudioDoc(1000, 1000);
  const text = (valign: string, rotation = 0): TextLayer => {
    const layer = textLayer(doc, "plain", "one", { x: 500, y: 500 }, { size: 0.02, lineHeight: 1, valign });
    return { ...layer, t: { ...layer.t, rotation } };
  };

  it.each([
    ["top", 0, 500, 510],
    ["bottom", 0, 500, 490],
    ["middle", 0, 500, 500],
    ["top", 90, 490, 500],
  ])("valign %s turned %d° moves the centre to (%d, %d)", (valign, rotation, x, y) => {
    const patch = textEditPatch(text(valign, rotation), doc, "one\ntwo");
    expect(patch.text).toBe("one\ntwo");
    expect(patch.t.x).toBeCloseTo(x);
    expect(patch.t.y).toBeCloseTo(y);
  });
});

describe("text scale", () => {
  it("bakes a text layer's scale into its style", () => {
    const doc = newStudioDoc(1000, 1000);
    const t = textLayer(doc, "bubble", "Hi", undefined, { w: 0.5, anchor: { x: 0.7, y: 0.9 } });
    const scaled: TextLayer = { ...t, t: { ...t.t, scaleX: 2, scaleY: 2 } };
    const baked = bakeTextScale(scaled);
    expect(baked.t).toMatchObject({ scaleX: 1, scaleY: 1 });
    expect(baked.style.size).toBeCloseTo(t.style.size * 2);
    expect(baked.style.w).toBe(1);
    expect(baked.style.anchor?.x).toBeCloseTo(0.9);
    expect(baked.style.anchor?.y).toBeCloseTo(1.3);
    expect(baked.style.tail?.width).toBeCloseTo((t.style.tail?.width ?? 0) * 2);
    expect(baked.style.effects[0]).toMatchObject({ kind: "outline", width: 6 });
    expect(bakeTextScale({ ...t, t: { ...t.t, scaleX: 10, scaleY: 10 } }).style.w).toBe(3);
  });
});

describe("page size", () => {
  const doc = newStudioDoc(1000, 1000);
  const classic = textLayer(doc, "classic", "Hi", undefined, { w: 0.7, size: 0.08 });

  it("resizes the page around its centre, frames too", () => {
    const panel = emptyPanel({ x: 0, y: 0, w: 500, h: 500 });
    const d = resizePage({ ...doc, layers: [panel, classic] }, 1200, 675);
    expect(d).toMatchObject({ width: 1200, height: 675 });
    expect(d.layers[1].t).toMatchObject({ x: 600, y: 337.5 });
    expect((d.layers[0] as ImageLayer).frame).toEqual({ x: 100, y: -162.5, w: 500, h: 500 });
  });
});
