import { describe, expect, it, vi } from "vitest";

import { memeSource as meme } from "../../test/studioFakes";
import { drawingLayer, imageLayerFromMeme, labelLayer, newLayerId, newStudioDoc, shapeLayer, textLayer } from "./make";
import { fitScale } from "./geometry";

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
