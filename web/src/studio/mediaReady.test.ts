import { describe, expect, it } from "vitest";

import type { StudioDoc } from "./model/document";
import { dropRaster, putRaster, type RasterCanvas } from "./media";
import { mediaReady } from "./mediaReady";
import { drawingLayer, emptyPanel, newStudioDoc, textLayer } from "./model/make";

const page = newStudioDoc(100, 100);
const withLayers = (...layers: StudioDoc["layers"]): StudioDoc => ({ ...page, layers });
const canvas = { width: 4, height: 4 } as unknown as RasterCanvas;

describe("mediaReady", () => {
  it("holds for words, empty panels and drawings already in memory", () => {
    putRaster("live:ready", canvas);
    try {
      const drawing = { ...drawingLayer(page), data: "live:ready" };
      expect(mediaReady(withLayers(textLayer(page, "classic", "Hi"), emptyPanel({ x: 0, y: 0, w: 10, h: 10 }), drawing))).toBe(true);
    } finally {
      dropRaster("live:ready");
    }
  });

  it.each([
    ["a picture not decoded yet", { ...emptyPanel({ x: 0, y: 0, w: 10, h: 10 }), path: "/not/decoded.png" }],
    ["a drawing not loaded yet", { ...drawingLayer(page), data: "data:image/png;base64,AAAA" }],
    ["a mask not loaded yet", { ...emptyPanel({ x: 0, y: 0, w: 10, h: 10 }), mask: "data:image/png;base64,AAAA" }],
  ] as const)("fails for %s", (_, layer) => {
    expect(mediaReady(withLayers(layer as StudioDoc["layers"][number]))).toBe(false);
  });
});
