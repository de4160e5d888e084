import { describe, expect, it } from "vitest";
import type { ImageLayer } from "./model/image";
import { drawingLayer, emptyPanel, newStudioDoc } from "./model/make";
import { defaultBrush } from "./editing";
import { fakeContext } from "../test/studioFakes";
import { paintStrokeStep, prepareStrokeSurface, strokePoint, strokeSurfaceSize } from "./stroke";
import type { Surface } from "../render/surface";

const page = newStudioDoc(400, 200);
const drawing = drawingLayer(page);
// A 100 × 50 picture centred at (100, 100), shown at twice its size.
const picture: ImageLayer = {
  ...emptyPanel({ x: 0, y: 0, w: 100, h: 50 }),
  frame: null,
  path: "/a.png",
  t: { x: 100, y: 100, scaleX: 2, scaleY: 2, rotation: 0 },
};

describe("where a stroke lands", () => {
  it.each([
    ["a drawing covers the page", drawing, "paint", { x: 30, y: 40 }, { x: 30, y: 40 }],
    ["a mask has the picture's own pixels", picture, "mask", { x: 120, y: 110 }, { x: 60, y: 30 }],
    ["a mirrored picture's mask is mirrored", { ...picture, flipX: true }, "mask", { x: 120, y: 110 }, { x: 40, y: 30 }],
    ["upside down too", { ...picture, flipY: true }, "mask", { x: 120, y: 110 }, { x: 60, y: 20 }],
  ] as const)("%s", (_name, layer, target, pagePoint, expected) => {
    const p = strokePoint(layer, target, page, pagePoint);
    expect(p.x).toBeCloseTo(expected.x);
    expect(p.y).toBeCloseTo(expected.y);
  });

  it("paints on a page-sized surface for a drawing and a picture-sized one for a mask", () => {
    expect(strokeSurfaceSize(drawing, "paint", page)).toEqual({ width: 400, height: 200 });
    expect(strokeSurfaceSize({ ...picture, w: 99.6 }, "mask", page)).toEqual({ width: 100, height: 50 });
  });

  it("starts a new mask all kept, and otherwise from what was there", () => {
    const blank = fakeContext();
    prepareStrokeSurface({ ctx: blank.ctx, width: 8, height: 4 } as Surface, undefined, "mask");
    expect(blank.calls).toEqual(["fillStyle=#ffffff", "fillRect(0,0,8,4)"]);
    const drawn = fakeContext();
    prepareStrokeSurface({ ctx: drawn.ctx, width: 8, height: 4 } as Surface, {} as CanvasImageSource, "mask");
    expect(drawn.calls).toEqual(["drawImage(0,0,8,4)"]);
    const empty = fakeContext();
    prepareStrokeSurface({ ctx: empty.ctx, width: 8, height: 4 } as Surface, undefined, "paint");
    expect(empty.calls).toEqual([]);
  });
});

describe("what a stroke step paints", () => {
  const brush = { ...defaultBrush, size: 20, opacity: 0.5, color: "#00ff00" };

  it("starts with a dot and goes on from the last point, round, in page pixels of the layer", () => {
    const first = fakeContext();
    paintStrokeStep(first.ctx, brush, false, -2, null, { x: 5, y: 6 });
    expect(first.calls).toEqual([
      "save()",
      "lineCap=round",
      "lineJoin=round",
      "lineWidth=10",
      "globalCompositeOperation=source-over",
      "globalAlpha=0.5",
      "strokeStyle=#00ff00",
      "beginPath()",
      "moveTo(5,6)",
      "lineTo(5.01,6)",
      "stroke()",
      "restore()",
    ]);
    const next = fakeContext();
    paintStrokeStep(next.ctx, brush, false, 0, { x: 5, y: 6 }, { x: 9, y: 9 });
    expect(next.calls).toEqual(expect.arrayContaining(["lineWidth=20", "moveTo(5,6)", "lineTo(9,9)"]));
  });

  it("cuts fully with the eraser, whatever the brush's colour and opacity", () => {
    const { ctx, calls } = fakeContext();
    paintStrokeStep(ctx, brush, true, 1, null, { x: 1, y: 1 });
    expect(calls).toEqual(
      expect.arrayContaining(["globalCompositeOperation=destination-out", "globalAlpha=1", "strokeStyle=#000000"]),
    );
  });
});
