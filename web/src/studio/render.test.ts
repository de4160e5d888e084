import { describe, expect, it } from "vitest";

import { drawingLayer, emptyPanel, newStudioDoc, shapeLayer, textLayer } from "./model/make";
import { readStudioDoc } from "./model/read";
import type { ShapeLayer } from "./model/shape";
import { fakeContext, noText } from "../test/studioFakes";
import { renderStudioDoc, shapePath, viewSurfaceSize } from "./render";

describe("viewSurfaceSize", () => {
  it("keeps one scale for both sides of a tall page at 800 %", () => {
    const size = viewSurfaceSize(1000, 6000, 8, 1);
    expect(size.height).toBe(8192);
    expect(size.width).toBe(1365);
    expect(size.scale * 6000).toBeCloseTo(8192, -1);
    expect(size.width / 1000).toBeCloseTo(size.height / 6000, 3);
  });

  it.each([
    [1080, 1080, 0.5, 2, 1080, 1080],
    [4096, 4096, 4, 1, 8192, 8192],
    [6000, 1000, 8, 1, 8192, 1365],
    [10, 10, 0, 1, 1, 1],
  ])("%d × %d at zoom %d, ratio %d: %d × %d", (w, h, zoom, ratio, ow, oh) => {
    const size = viewSurfaceSize(w, h, zoom, ratio);
    expect([size.width, size.height]).toEqual([ow, oh]);
  });
});

describe("shapePath", () => {
  const page = newStudioDoc(120, 120);
  const shape = (over: Partial<ShapeLayer>): ShapeLayer => ({ ...shapeLayer(page, "rect"), ...over });

  it("keeps the direction of lines and uses magnitudes for boxes", () => {
    const line = fakeContext();
    shapePath(line.ctx, shape({ shape: "line", w: -40, h: -20 }));
    expect(line.calls).toEqual(["beginPath()", "moveTo(20,10)", "lineTo(-20,-10)"]);
    const box = fakeContext();
    shapePath(box.ctx, shape({ shape: "rect", w: -40, h: -20, radius: 50 }));
    expect(box.calls).toEqual(["beginPath()", "roundRect(-20,-10,40,20,10)"]);
  });

  it("gives an arrow two head strokes of the capped length", () => {
    const arrow = fakeContext();
    shapePath(arrow.ctx, shape({ shape: "arrow", w: 200, h: 0, strokeWidth: 4 }));
    expect(arrow.calls).toEqual([
      "beginPath()",
      "moveTo(-100,0)",
      "lineTo(100,0)",
      "moveTo(100,0)",
      expect.stringMatching(/^lineTo\(78\.\d+,10\.\d+\)$/),
      "moveTo(100,0)",
      expect.stringMatching(/^lineTo\(78\.\d+,-10\.\d+\)$/),
    ]);
  });

  it("draws nothing for an unknown shape", () => {
    const other = fakeContext();
    expect(shapePath(other.ctx, shape({ shape: "star" as never }))).toBe(false);
  });
});

describe("renderStudioDoc", () => {
  const page = newStudioDoc(100, 100);
  const good = { ...shapeLayer(page, "rect"), name: "good" };
  const text = textLayer(page, "classic", "hi");

  it.each([
    ["not an object", 42],
    ["no transform", { ...good, t: null }],
    ["a transform of texts", { ...good, t: { x: "1", y: "2", scaleX: 1, scaleY: 1, rotation: 0 } }],
    ["an unknown kind", { ...good, kind: "group" }],
    ["a shape without size", { ...good, w: undefined }],
    ["an image without adjustments", { ...emptyPanel({ x: 0, y: 0, w: 5, h: 5 }), path: "/a.png", adjust: undefined }],
    ["an image with a broken frame", { ...emptyPanel({ x: 0, y: 0, w: 5, h: 5 }), frame: { x: "a" } }],
    ["a text without style", { ...text, style: undefined }],
    ["a text whose surface fails", { ...text, style: { ...text.style, effects: "boom" } }],
    ["a paint layer with an address", { ...drawingLayer(page), data: "https://example.com/x.png" }],
  ])("skips a stored layer with %s and paints the rest", (_, broken) => {
    const doc = readStudioDoc(JSON.parse(JSON.stringify({ ...page, layers: [broken, good] })))!;
    const { ctx, calls } = fakeContext();
    expect(() => renderStudioDoc(ctx, doc, { text: noText, scale: 1, time: 0 })).not.toThrow();
    expect(calls.filter((c) => c === "fill()")).toHaveLength(1);
    expect(calls.filter((c) => c === "save()").length).toBe(calls.filter((c) => c === "restore()").length);
  });

  it("paints nothing of hidden layers and an empty panel only with showPanels", () => {
    const panel = emptyPanel({ x: 0, y: 0, w: 50, h: 50 });
    const doc = { ...page, background: null, layers: [{ ...good, visible: false }, panel] };
    const plain = fakeContext();
    renderStudioDoc(plain.ctx, doc, { text: noText, scale: 1, time: 0 });
    expect(plain.calls.some((c) => c.startsWith("fill"))).toBe(false);
    const shown = fakeContext();
    renderStudioDoc(shown.ctx, doc, { text: noText, scale: 2, time: 0, showPanels: true });
    expect(shown.calls).toContain("fillText(25,25)");
    expect(shown.calls).toContain("setLineDash()");
    expect(shown.calls).toContain("lineWidth=1");
  });

  it("keeps a shape's stroke its page width at any scale", () => {
    const ring = { ...shapeLayer(page, "ellipse"), strokeWidth: 6 };
    const { ctx, calls } = fakeContext();
    renderStudioDoc(ctx, { ...page, layers: [{ ...ring, t: { ...ring.t, scaleX: 3, scaleY: 3 } }] }, { text: noText, scale: 1, time: 0 });
    expect(calls).toContain("lineWidth=2");
  });
});
