import { describe, expect, it } from "vitest";

import { fakeMeasure, memeSource as meme } from "../../test/studioFakes";
import { fillPanel } from "../operations";
import type { StudioDoc, StudioLayer } from "./document";
import { hitTestLayer, layerCorners, layerSize, layerToPage, pageToLayer } from "./geometry";
import { drawingLayer, emptyPanel, newStudioDoc, shapeLayer } from "./make";
import { setTextMeasurer } from "./measure";
import { readStudioDoc } from "./read";

setTextMeasurer(fakeMeasure);

const withLayers = (doc: StudioDoc, ...layers: StudioLayer[]): StudioDoc => ({ ...doc, layers });

describe("geometry", () => {
  const t = { x: 100, y: 50, scaleX: 2, scaleY: 3, rotation: 90 };

  it("converts page and layer points both ways", () => {
    const p = layerToPage(t, 10, 0);
    expect(p.x).toBeCloseTo(100);
    expect(p.y).toBeCloseTo(70); // clockwise on screen
    const back = pageToLayer(t, p.x, p.y);
    expect(back.x).toBeCloseTo(10);
    expect(back.y).toBeCloseTo(0);
  });

  it("lists corners clockwise from the top left", () => {
    const doc = newStudioDoc(100, 100);
    const box = { ...shapeLayer(doc, "rect", { x: 0, y: 0, w: 20, h: 10 }), t: { ...t, scaleX: 1, scaleY: 1, rotation: 0 } };
    expect(layerCorners(box, doc)).toEqual([
      { x: 90, y: 45 },
      { x: 110, y: 45 },
      { x: 110, y: 55 },
      { x: 90, y: 55 },
    ]);
    expect(layerSize({ ...box, w: -2, h: 30 }, doc)).toEqual({ w: 8, h: 30 });
    expect(layerSize(drawingLayer(doc), doc)).toEqual({ w: 100, h: 100 });
  });
});

describe("hitTestLayer", () => {
  const doc = newStudioDoc(1000, 1000);
  const box = (over: Partial<StudioLayer> = {}) =>
    ({ ...shapeLayer(doc, "rect", { x: 450, y: 450, w: 100, h: 100 }), ...over }) as StudioLayer;

  it.each([
    ["5 px outside at scale 1", 1, 555, true],
    ["7 px outside at scale 1", 1, 557, false],
    ["5 px outside at scale 0.5 (12 local units)", 0.5, 530, true],
    ["7 px outside at scale 0.5", 0.5, 532, false],
  ])("%s", (_, scale, x, hit) => {
    const layer = box();
    layer.t = { ...layer.t, scaleX: scale, scaleY: scale };
    expect(hitTestLayer(withLayers(doc, layer), x, 500)?.id === layer.id).toBe(hit);
  });

  it("skips hidden, locked and paint layers and walks from the top", () => {
    const below = box();
    const locked = box({ locked: true });
    const hidden = box({ visible: false });
    const paint = drawingLayer(doc);
    expect(hitTestLayer(withLayers(doc, below, locked, hidden, paint), 500, 500)?.id).toBe(below.id);
    const top = box();
    expect(hitTestLayer(withLayers(doc, below, top), 500, 500)?.id).toBe(top.id);
    expect(hitTestLayer(withLayers(doc, paint), 500, 500)).toBeUndefined();
  });

  it("hits a panel anywhere in its frame, edges included", () => {
    const panel = fillPanel(emptyPanel({ x: 0, y: 0, w: 500, h: 500 }), meme());
    const moved = { ...panel, t: { ...panel.t, x: 900, y: 900 } };
    const layers = withLayers(doc, moved);
    expect(hitTestLayer(layers, 500, 500)?.id).toBe(panel.id);
    expect(hitTestLayer(layers, 10, 10)?.id).toBe(panel.id);
    expect(hitTestLayer(layers, 900, 900)).toBeUndefined();
  });

  it("passes over a broken layer of a stored document", () => {
    const broken = { id: "x", kind: "shape" } as unknown as StudioLayer;
    const below = box();
    const read = readStudioDoc(JSON.parse(JSON.stringify(withLayers(doc, below, broken))))!;
    expect(hitTestLayer(read, 500, 500)?.id).toBe(below.id);
  });
});
