import { describe, expect, it } from "vitest";

import { memeSource as meme } from "../../test/studioFakes";
import { isStudioLayer } from "./document";
import { drawingLayer, imageLayerFromMeme, newStudioDoc, shapeLayer, textLayer } from "./make";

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
});
