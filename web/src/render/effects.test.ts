import { describe, expect, it } from "vitest";
import {
  applyMask,
  blurMask,
  cropToContent,
  cutOutBackground,
  cutoutSize,
  distanceField,
  edgePresets,
  effectMargin,
  hasTransparency,
  outlineRing,
  paintMaskDisc,
  scaleEffects,
  type Pixels,
} from "./effects";

function picture(width: number, height: number, paint: (x: number, y: number) => [number, number, number, number]): Pixels {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) data.set(paint(x, y), (y * width + x) * 4);
  return { data, width, height };
}

describe("distanceField", () => {
  it("gives squared distances to the nearest opaque pixel", () => {
    const p = picture(5, 1, (x) => [0, 0, 0, x === 0 ? 255 : 0]);
    expect(Array.from(distanceField(p.data, 5, 1))).toEqual([0, 1, 4, 9, 16]);
    const q = picture(3, 3, (x, y) => [0, 0, 0, x === 1 && y === 1 ? 200 : 0]);
    expect(Array.from(distanceField(q.data, 3, 3))).toEqual([2, 1, 2, 1, 0, 1, 2, 1, 2]);
  });

  it("leaves every pixel far on a fully transparent picture", () => {
    const p = picture(4, 3, () => [9, 9, 9, 0]);
    const field = distanceField(p.data, 4, 3);
    expect(Array.from(field).every((d) => d >= 1e19)).toBe(true);
    expect(Array.from(outlineRing(field, 4, 3, 6, [255, 255, 255])).every((v) => v === 0)).toBe(true);
  });

  it("honours the alpha threshold", () => {
    const p = picture(3, 1, (x) => [0, 0, 0, x === 0 ? 127 : x === 2 ? 128 : 0]);
    expect(Array.from(distanceField(p.data, 3, 1))).toEqual([4, 1, 0]);
  });
});

describe("outlineRing", () => {
  it("is solid to width - 0.5, half at width, and untouched past width + 0.5", () => {
    // An opaque column at x = 0; distances along the row are 0, 1, 2, ...
    const p = picture(8, 1, (x) => [0, 0, 0, x === 0 ? 255 : 0]);
    const ring = outlineRing(distanceField(p.data, 8, 1), 8, 1, 4, [10, 20, 30]);
    const alpha = [0, 1, 2, 3, 4, 5, 6, 7].map((x) => ring[x * 4 + 3]);
    expect(alpha).toEqual([255, 255, 255, 255, 128, 0, 0, 0]);
    expect(Array.from(ring.subarray(4, 8))).toEqual([10, 20, 30, 255]);
  });
});

describe("effectMargin", () => {
  it.each([
    ["none", 2],
    ["die-cut", 14],
    ["thick white", 17],
    ["ink", 7],
    ["yellow pop", 12],
    ["glow", 16],
    ["shadow", 20],
  ])("of %s is %d", (name, margin) => {
    expect(effectMargin(edgePresets[name])).toBe(margin);
  });

  it("scales lengths, never colours", () => {
    const scaled = scaleEffects(edgePresets["die-cut"], 2);
    expect(scaled).toEqual([
      { kind: "outline", width: 12, color: "#ffffff" },
      { kind: "shadow", dx: 0, dy: 8, blur: 16, color: "rgba(54,54,51,.30)" },
    ]);
    expect(edgePresets["die-cut"][0]).toEqual({ kind: "outline", width: 6, color: "#ffffff" });
  });
});

describe("remove background", () => {
  it("works at no more than 2048 px a side, keeping the shape", () => {
    expect(cutoutSize(6000, 3000)).toEqual({ w: 2048, h: 1024 });
    expect(cutoutSize(800, 600)).toEqual({ w: 800, h: 600 });
    expect(cutoutSize(0.4, 10)).toEqual({ w: 1, h: 10 });
  });
});

describe("cutOutBackground", () => {
  const framed = (bg: [number, number, number]) =>
    picture(7, 7, (x, y) => (x >= 2 && x <= 4 && y >= 2 && y <= 4 ? [200, 30, 30, 255] : [...bg, 255]));

  it("removes exactly a flat border colour around a different object", () => {
    const mask = cutOutBackground(framed([250, 250, 250]));
    for (let y = 0; y < 7; y++)
      for (let x = 0; x < 7; x++) expect(mask[y * 7 + x]).toBe(x >= 2 && x <= 4 && y >= 2 && y <= 4 ? 255 : 0);
  });

  // A black frame around a gradient that rises by 20 per column from the left.
  const gradient = picture(9, 5, (x, y) => (x === 0 || y === 0 || x === 8 || y === 4 ? [0, 0, 0, 255] : [x * 20, 0, 0, 255]));
  const middleRow = (mask: Uint8Array) => Array.from(mask.subarray(18, 27));

  it("follows a gradient while steps stay within the tolerance and the seed limit", () => {
    // Tolerance 32 gives the seed limit 96: 20..80 join, 100 does not.
    expect(middleRow(cutOutBackground(gradient, 32))).toEqual([0, 0, 0, 0, 0, 255, 255, 255, 0]);
  });

  it("derives the seed limit from the tolerance unless one is given", () => {
    // Tolerance 20 gives the limit 70: 20..60 join, 80 does not.
    expect(middleRow(cutOutBackground(gradient, 20))).toEqual([0, 0, 0, 0, 255, 255, 255, 255, 0]);
    expect(middleRow(cutOutBackground(gradient, 20, 200))).toEqual([0, 0, 0, 0, 0, 0, 0, 0, 0]);
  });

  it("treats every pixel of a one-pixel-high picture as border", () => {
    const p = picture(5, 1, (x) => [x * 50, 255 - x * 50, 0, 255]);
    expect(Array.from(cutOutBackground(p))).toEqual([0, 0, 0, 0, 0]);
  });

  it("lets transparent pixels join whatever their colour", () => {
    const p = picture(5, 3, (x, y) => (y === 1 && x > 0 && x < 4 ? [255, 0, 255, x === 1 ? 0 : 255] : [0, 0, 0, 255]));
    const mask = cutOutBackground(p);
    expect(Array.from(mask.subarray(5, 10))).toEqual([0, 0, 255, 255, 0]);
  });
});

describe("masks", () => {
  it("paints a disc on whole pixel indices", () => {
    const mask = new Uint8Array(25).fill(255);
    paintMaskDisc(mask, 5, 5, 2, 2, 1, false);
    expect(Array.from(mask)).toEqual([
      255, 255, 255, 255, 255,
      255, 255, 0, 255, 255,
      255, 0, 0, 0, 255,
      255, 255, 0, 255, 255,
      255, 255, 255, 255, 255,
    ]);
    paintMaskDisc(mask, 5, 5, 2, 2, 0.5, true);
    expect(mask[12]).toBe(255);
  });

  it("blurs with a box and returns the mask itself below radius 1", () => {
    const mask = new Uint8Array([0, 0, 255, 0, 0]);
    expect(blurMask(mask, 5, 1, 0)).toBe(mask);
    expect(Array.from(blurMask(mask, 5, 1, 1))).toEqual([0, 85, 85, 85, 0]);
  });

  it("scales alpha by the mask with a floor", () => {
    const p = picture(2, 1, () => [1, 2, 3, 200]);
    const out = applyMask(p, new Uint8Array([255, 0]), 0, 46);
    expect(Array.from(out.data)).toEqual([1, 2, 3, 200, 1, 2, 3, 36]);
  });

  it("counts transparency against the fraction", () => {
    const at = (clear: number) => picture(100, 1, (x) => [0, 0, 0, x < clear ? 15 : 255]);
    expect(hasTransparency(at(2))).toBe(false);
    expect(hasTransparency(at(3))).toBe(true);
  });

  it("crops to content with a border, or gives nothing", () => {
    expect(cropToContent(picture(4, 4, () => [0, 0, 0, 8]))).toBeUndefined();
    const p = picture(10, 10, (x, y) => [0, 0, 0, x === 5 && y === 6 ? 255 : 0]);
    const c = cropToContent(p, 2);
    expect(c && [c.width, c.height]).toEqual([5, 5]);
    expect(c?.data[(2 * 5 + 2) * 4 + 3]).toBe(255);
  });
});
