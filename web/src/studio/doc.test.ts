import { describe, expect, it, vi } from "vitest";

import {
  classicLayouts,
  docToTemplate,
  drawingLayer,
  emptyPanel,
  fitScale,
  hitTestLayer,
  imageLayerFromMeme,
  isRasterKey,
  isStudioLayer,
  labelLayer,
  layerCorners,
  layerSize,
  layerToPage,
  newLayerId,
  newStudioDoc,
  pagePresets,
  pageToLayer,
  parseStudioDoc,
  remixToDoc,
  shapeLayer,
  textBoxSize,
  textLayer,
} from "./doc";
import type { StudioDoc, StudioLayer, TextLayer } from "./doc";
import { fakeMeasure, memeSource as meme } from "../test/studioFakes";
import { fillPanel } from "./operations";

const withLayers = (doc: StudioDoc, ...layers: StudioLayer[]): StudioDoc => ({ ...doc, layers });

describe("makers", () => {
  it("makes a new document with its defaults", () => {
    const doc = newStudioDoc(640, 480);
    expect(doc).toMatchObject({ version: 1, name: "Untitled meme", background: "#ffffff", layers: [], crunch: 0 });
    expect(doc.id.startsWith("p")).toBe(true);
    expect(newStudioDoc(10, 10, null, "S").background).toBeNull();
  });

  it("makes distinct ids in the same millisecond", () => {
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_000);
    const a = newLayerId();
    const b = newLayerId();
    vi.restoreAllMocks();
    expect(a).not.toBe(b);
    expect(a.slice(0, -1).startsWith("l" + (1_700_000_000_000).toString(36))).toBe(true);
  });

  it.each([
    [[10, 10, 20, 40, false], 2],
    [[10, 10, 20, 40, true], 4],
    [[0, 0, 20, 40, false], 1],
    [[10, 0, 20, 40, true], 1],
    [[0, 0, 20, 40, true], 1],
  ] as const)("fitScale %j is %d", ([w, h, W, H, cover], expected) => {
    expect(fitScale(w, h, W, H, cover)).toBe(expected);
  });

  it("shrinks a picture to 90 % of the page and never enlarges it", () => {
    const doc = newStudioDoc(1080, 1080);
    const big = imageLayerFromMeme(meme({ width: 4000, height: 1000 }), doc);
    expect(big.t.scaleX).toBeCloseTo(0.243);
    expect(big.t).toMatchObject({ x: 540, y: 540, rotation: 0 });
    const small = imageLayerFromMeme(meme(), doc);
    expect(small.t.scaleX).toBe(1);
    expect(small).toMatchObject({ name: "Cat", memeId: "m1", w: 200, h: 100, flipX: false, mask: null, frame: null });
    expect(small.adjust.brightness).toBe(100);
    expect(imageLayerFromMeme(meme({ width: null, height: null, title: "", slug: "" }), doc)).toMatchObject({
      w: 512,
      h: 512,
      name: "Picture",
    });
  });

  it("makes text, label, shape and drawing layers", () => {
    const doc = newStudioDoc(1200, 600);
    const text = textLayer(doc, "classic", "a".repeat(30));
    expect(text.name).toHaveLength(24);
    expect(text.style).toMatchObject({ x: 0.5, y: 0.5, valign: "middle", rotation: 0, autoSize: false });
    expect(text.t).toMatchObject({ x: 600, y: 300 });
    expect(textLayer(doc, "classic", "").name).toBe("Text");
    const label = labelLayer(doc, "Hi", 100, 50, 600, "plain", { weight: 600 });
    expect(label.style).toMatchObject({ w: 0.5, size: 0.05, color: "#000000", effects: [], weight: 600 });
    const box = shapeLayer(doc, "rect");
    expect(box).toMatchObject({ name: "Box", fill: "#ff5a5f", stroke: null, strokeWidth: 10, radius: 0 });
    expect(box.t).toMatchObject({ x: 600, y: 300 });
    expect(shapeLayer(doc, "arrow", { x: 0, y: 0, w: 1, h: 50 }, "#000")).toMatchObject({
      name: "Arrow",
      w: 4,
      fill: null,
      stroke: "#000",
    });
    expect(shapeLayer(newStudioDoc(100, 100), "line").strokeWidth).toBe(4);
    expect(drawingLayer(doc)).toMatchObject({ kind: "paint", name: "Drawing", data: null, t: { x: 600, y: 300 } });
  });
});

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
    expect(layerCorners(box, doc, fakeMeasure)).toEqual([
      { x: 90, y: 45 },
      { x: 110, y: 45 },
      { x: 110, y: 55 },
      { x: 90, y: 55 },
    ]);
    expect(layerSize({ ...box, w: -2, h: 30 }, doc, fakeMeasure)).toEqual({ w: 8, h: 30 });
    expect(layerSize(drawingLayer(doc), doc, fakeMeasure)).toEqual({ w: 100, h: 100 });
  });

  it("measures text and keeps an empty text selectable", () => {
    const doc = newStudioDoc(1000, 500);
    const text = textLayer(doc, "plain", "one\ntwo", undefined, { size: 0.05, lineHeight: 1 });
    expect(textBoxSize(text, doc, fakeMeasure)).toEqual({ w: 920, h: 100 });
    const blank = { ...text, text: "   " };
    expect(textBoxSize(blank, doc, fakeMeasure)).toEqual({ w: 300, h: 40 });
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
    expect(hitTestLayer(withLayers(doc, layer), x, 500, fakeMeasure)?.id === layer.id).toBe(hit);
  });

  it("skips hidden, locked and paint layers and walks from the top", () => {
    const below = box();
    const locked = box({ locked: true });
    const hidden = box({ visible: false });
    const paint = drawingLayer(doc);
    expect(hitTestLayer(withLayers(doc, below, locked, hidden, paint), 500, 500, fakeMeasure)?.id).toBe(below.id);
    const top = box();
    expect(hitTestLayer(withLayers(doc, below, top), 500, 500, fakeMeasure)?.id).toBe(top.id);
    expect(hitTestLayer(withLayers(doc, paint), 500, 500, fakeMeasure)).toBeUndefined();
  });

  it("hits a panel anywhere in its frame, edges included", () => {
    const panel = fillPanel(emptyPanel({ x: 0, y: 0, w: 500, h: 500 }), meme());
    const moved = { ...panel, t: { ...panel.t, x: 900, y: 900 } };
    const layers = withLayers(doc, moved);
    expect(hitTestLayer(layers, 500, 500, fakeMeasure)?.id).toBe(panel.id);
    expect(hitTestLayer(layers, 10, 10, fakeMeasure)?.id).toBe(panel.id);
    expect(hitTestLayer(layers, 900, 900, fakeMeasure)).toBeUndefined();
  });

  it("passes over a broken layer", () => {
    const broken = { id: "x", kind: "shape" } as unknown as StudioLayer;
    const below = box();
    expect(hitTestLayer(withLayers(doc, below, broken), 500, 500, fakeMeasure)?.id).toBe(below.id);
  });
});

describe("presets and layouts", () => {
  it("makes the blank pages", () => {
    const docs = Object.fromEntries(pagePresets.map((p) => [p.id, p.make()]));
    expect(docs.clear).toMatchObject({ width: 800, height: 800, background: null, name: "Untitled sticker" });
    for (const id of ["square", "wide", "tall"]) {
      expect(docs[id]).toMatchObject({ background: "#ffffff", name: "Untitled meme" });
    }
    expect(docs.tall).toMatchObject({ width: 1080, height: 1920 });
    expect(pagePresets.map((p) => p.name)).toEqual(["Square", "Wide", "Story", "Transparent"]);
  });

  it("makes the classic layouts with fresh ids", () => {
    const grid = classicLayouts.find((l) => l.id === "grid")!;
    const a = grid.make();
    const b = grid.make();
    expect(a.layers.map((l) => l.name)).toEqual([
      "Panel 1",
      "Me",
      "Panel 2",
      "Also me",
      "Panel 3",
      "Still me",
      "Panel 4",
      "Me again",
    ]);
    expect(a.layers[6]).toMatchObject({ frame: { x: 504, y: 504, w: 492, h: 492 } });
    expect(a.layers[7].t).toMatchObject({ x: 750, y: 950 });
    expect(a.id).not.toBe(b.id);
    expect(a.layers[0].id).not.toBe(b.layers[0].id);
    const caption = classicLayouts.find((l) => l.id === "caption")!.make();
    expect(caption).toMatchObject({ name: "Caption on top", width: 1000, height: 1100, background: "#ffffff" });
    expect((caption.layers[1] as TextLayer).style).toMatchObject({ w: 0.92, size: 0.055, weight: 600 });
    const brain = classicLayouts.find((l) => l.id === "brain")!.make();
    expect(brain.layers[7]).toMatchObject({ text: "Transcendence", t: { x: 250, y: 1225 } });
    expect(classicLayouts.map((l) => l.name)).toEqual([
      "Nah / Yeah",
      "Before / After",
      "Four of a kind",
      "Galaxy brain",
      "Caption on top",
    ]);
  });
});

describe("remix and templates", () => {
  const template = JSON.stringify({
    version: 1,
    caption: null,
    layers: [
      { id: "top", style: "classic", hint: "Top text", y: 0.025, valign: "top", size: 0.08 },
      { id: "bot", style: "classic", hint: "", y: 0.975, valign: "bottom", w: 0.8 },
      {
        id: "say",
        style: "bubble",
        x: 0.3,
        y: 0.4,
        rotation: 12,
        padding: 0.02,
        anchor: { x: 0.6, y: 0.7 },
        tail: { width: 0.04, curve: 0.01 },
      },
      { id: "odd", style: "fancy", hint: "Odd", y: 0.5 },
    ],
  });

  it("makes a page from a meme and its template", () => {
    const doc = remixToDoc(meme({ width: 3000, height: 1500, template }), fakeMeasure);
    expect(doc).toMatchObject({ width: 2000, height: 1000, name: "Cat remix", background: "#ffffff" });
    expect(doc.layers[0].t.scaleX).toBeCloseTo(2000 / 3000);
    expect(doc.layers[0].t).toMatchObject({ x: 1000, y: 500 });
    const top = doc.layers[1] as TextLayer;
    const a = textBoxSize(top, doc, fakeMeasure).h;
    expect(top).toMatchObject({ slot: true, text: "Top text" });
    expect(top.t.y).toBeCloseTo(25 + a / 2);
    expect((doc.layers[2] as TextLayer).text).toBe("Words");
    expect((doc.layers[4] as TextLayer).style.style).toBe("classic");
  });

  it("gives a transparent page for a sticker and one picture without a template", () => {
    const sticker = remixToDoc(meme({ kind: "sticker", title: "", width: null, height: null }), fakeMeasure);
    expect(sticker).toMatchObject({ background: null, name: "Remix", width: 1000, height: 1000 });
    expect(sticker.layers).toHaveLength(1);
  });

  it("gives back every slot's placement after a round trip", () => {
    const source = JSON.parse(template).layers.slice(0, 3);
    const doc = remixToDoc(meme({ width: 1000, height: 800, template }), fakeMeasure);
    const back = docToTemplate(doc, fakeMeasure)!;
    expect(back.caption).toBeNull();
    expect(back.layers).toHaveLength(4);
    for (const [k, slot] of source.entries()) {
      const out = back.layers[k];
      const full = { x: 0.5, w: 0.92, size: 0.1, padding: 0.03, rotation: 0, anchor: null, tail: null, ...slot };
      if (slot.style === "bubble") Object.assign(full, { w: 0.46, size: 0.06, ...slot });
      for (const key of ["x", "y", "w", "size", "padding", "rotation"] as const) {
        expect(out[key]).toBeCloseTo(full[key]);
      }
      expect(out.valign).toBe(full.valign ?? "middle");
      if (full.anchor) {
        expect(out.anchor!.x).toBeCloseTo(full.anchor.x);
        expect(out.anchor!.y).toBeCloseTo(full.anchor.y);
      } else expect(out.anchor).toBeNull();
      if (full.tail) {
        expect(out.tail!.width).toBeCloseTo(full.tail.width);
        expect(out.tail!.curve).toBeCloseTo(full.tail.curve);
      } else expect(out.tail).toBeNull();
      expect(out.id).toBe(doc.layers[k + 1].id);
      expect(out.hint).toBe((doc.layers[k + 1] as TextLayer).text);
    }
  });

  it("scales a slot's sizes by the layer's scale and gives nothing without visible places", () => {
    const doc = remixToDoc(meme({ width: 1000, height: 1000, template }), fakeMeasure);
    const first = doc.layers[1] as TextLayer;
    const scaled = { ...first, t: { ...first.t, scaleX: 2, scaleY: 2 } };
    const out = docToTemplate({ ...doc, layers: [scaled] }, fakeMeasure)!;
    expect(out.layers[0].w).toBeCloseTo(first.style.w * 2);
    expect(out.layers[0].size).toBeCloseTo(first.style.size * 2);
    const hidden = doc.layers.map((l) => ({ ...l, visible: false }));
    expect(docToTemplate({ ...doc, layers: hidden }, fakeMeasure)).toBeUndefined();
    expect(docToTemplate(newStudioDoc(10, 10), fakeMeasure)).toBeUndefined();
  });
});

describe("parseStudioDoc", () => {
  it.each([["[]"], ['{"version":2,"layers":[]}'], ["not json"], ['{"version":1}'], ["null"]])(
    "gives nothing for %s",
    (text) => expect(parseStudioDoc(text)).toBeUndefined(),
  );

  it("gives the object for version 1 with a layer list", () => {
    expect(parseStudioDoc('{"version":1,"layers":[]}')).toEqual({ version: 1, layers: [] });
  });
});

describe("layer checks", () => {
  const doc = newStudioDoc(100, 100);
  const good = [
    imageLayerFromMeme(meme(), doc),
    textLayer(doc, "classic", "x"),
    shapeLayer(doc, "ellipse"),
    drawingLayer(doc),
  ];

  it("accepts what the makers make", () => {
    for (const layer of good) expect(isStudioLayer(layer)).toBe(true);
  });

  it.each([
    ["null", null],
    ["no transform", { ...good[2], t: undefined }],
    ["text transform", { ...good[2], t: { x: "1", y: 0, scaleX: 1, scaleY: 1, rotation: 0 } }],
    ["unknown kind", { ...good[2], kind: "group" }],
    ["image without size", { ...good[0], w: undefined }],
    ["image without adjust", { ...good[0], adjust: null }],
    ["image with a numeric mask", { ...good[0], mask: 4 }],
    ["image with a bad frame", { ...good[0], frame: { x: 0 } }],
    ["text without words", { ...good[1], text: 5 }],
    ["text without style", { ...good[1], style: null }],
    ["shape without stroke width", { ...good[2], strokeWidth: "4" }],
    ["paint with object data", { ...good[3], data: {} }],
  ])("rejects %s", (_, layer) => expect(isStudioLayer(layer)).toBe(false));

  it.each([
    ["data:image/png;base64,AAAA", true],
    ["live:l123", true],
    ["https://example.com/a.png", false],
    ["file:///etc/passwd", false],
    ["data:text/html,<b>", false],
    ["", false],
    [null, false],
  ])("raster key %s is accepted: %s", (key, ok) => expect(isRasterKey(key)).toBe(ok));
});
