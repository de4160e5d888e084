import { describe, expect, it } from "vitest";

import { memeSource as meme } from "../fakes";
import { isStudioLayer } from "./document";
import { drawingLayer, imageLayerFromMeme, newStudioDoc, shapeLayer, textLayer } from "./make";
import { isRasterKey } from "./paint";
import { parseStudioDoc } from "./read";

describe("parseStudioDoc", () => {
  const page = { ...newStudioDoc(300, 200), id: "p1" };
  const stored = (over: Record<string, unknown>) => JSON.stringify({ ...page, ...over });

  it.each([
    ["[]"],
    ['{"version":2,"layers":[]}'],
    ["not json"],
    ['{"version":1}'],
    ['{"version":1,"layers":[]}'],
    ["null"],
    [stored({ layers: {} })],
    [stored({ id: 7 })],
    [stored({ name: null })],
    [stored({ width: "300" })],
    [stored({ height: null })],
    [stored({ background: 0 })],
    [stored({ crunch: undefined })],
  ])("gives nothing for %s", (text) => expect(parseStudioDoc(text)).toBeUndefined());

  it("gives the document for version 1 with its page and layer list", () => {
    expect(parseStudioDoc(stored({}))).toEqual(page);
    expect(parseStudioDoc(stored({ background: null }))).toEqual({ ...page, background: null });
  });

  it("leaves out a layer it cannot read and keeps the rest in their order", () => {
    const box = shapeLayer(page, "rect");
    const drawing = drawingLayer(page);
    const doc = parseStudioDoc(stored({ layers: [box, { id: "x", kind: "shape" }, 42, drawing] }))!;
    expect(doc.layers).toEqual([box, drawing]);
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
