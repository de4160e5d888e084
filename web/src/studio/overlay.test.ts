import { describe, expect, it } from "vitest";
import { drawingLayer, emptyPanel, newStudioDoc, shapeLayer } from "./model/make";
import type { StudioLayer } from "./model/document";
import { fakeContext, fakeMeasure } from "../test/studioFakes";
import { paintBackdrop, paintOverlay, screenCorners, type OverlayInput } from "./overlay";
import { setTextMeasurer } from "./model/measure";

setTextMeasurer(fakeMeasure);

const page = newStudioDoc(200, 100);
// A 60 × 30 box in the middle: corners at (70, 35) and (130, 65).
const box = { ...shapeLayer(page, "rect", { x: 70, y: 35, w: 60, h: 30 }), id: "box" };
const panel = { ...emptyPanel({ x: 10, y: 10, w: 20, h: 20 }), id: "panel" };
const view = { zoom: 2, ox: 10, oy: 20 };
const paint = (over: Partial<OverlayInput>, ...layers: StudioLayer[]) => {
  const { ctx, calls } = fakeContext();
  paintOverlay(ctx, { doc: { ...page, layers }, view, selected: null, tool: "move", brushSize: 10, pointer: null, ...over });
  return calls;
};
const handles = (calls: string[]) => calls.filter((c) => /^fillRect\(/.test(c));

describe("the canvas overlay", () => {
  it("puts the selected layer's corners on the viewport", () => {
    expect(screenCorners(box, page, view)).toEqual([
      { x: 150, y: 90 },
      { x: 270, y: 90 },
      { x: 270, y: 150 },
      { x: 150, y: 150 },
    ]);
  });

  it("draws only the page's border without a selection", () => {
    expect(paint({}, box)).toEqual(["lineWidth=1", "strokeStyle=rgba(54,54,51,.35)", "strokeRect(9.5,19.5,401,201)"]);
  });

  it("outlines the selection, with a handle at each corner and a knob 28 px above its top", () => {
    const calls = paint({ selected: "box" }, box);
    expect(calls).toEqual(
      expect.arrayContaining(["moveTo(150,90)", "lineTo(270,90)", "lineTo(270,150)", "lineTo(150,150)", "closePath()"]),
    );
    expect(handles(calls)).toEqual(["fillRect(145.5,85.5,9,9)", "fillRect(265.5,85.5,9,9)", "fillRect(265.5,145.5,9,9)", "fillRect(145.5,145.5,9,9)"]);
    expect(calls).toContain(`arc(210,62,6,0,${Math.PI * 2})`);
    expect(calls.filter((c) => c === "save()").length).toBe(calls.filter((c) => c === "restore()").length);
  });

  it("shows a locked selection's box without handles, and a panel's frame dashed", () => {
    expect(handles(paint({ selected: "box" }, { ...box, locked: true }))).toEqual([]);
    const calls = paint({ selected: "panel" }, { ...panel, locked: true });
    expect(calls).toEqual(expect.arrayContaining(["setLineDash()", "strokeStyle=#4f9dff", "strokeRect(30,40,40,40)"]));
  });

  it.each([
    ["hidden", { ...box, visible: false }],
    ["a drawing", { ...drawingLayer(page), id: "box" }],
  ])("draws no selection for a layer %s", (_name, layer) => {
    expect(paint({ selected: "box" }, layer as StudioLayer)).toHaveLength(3);
  });

  it.each([
    ["brush", 10, 10],
    ["eraser", 10, 10],
    ["brush", 1, 2],
  ] as const)("rings the %s of size %d at the pointer, radius %d", (tool, brushSize, r) => {
    expect(paint({ tool, brushSize, pointer: { x: 5, y: 6 } })).toContain(`arc(5,6,${r},0,${Math.PI * 2})`);
  });

  it("rings nothing for other tools or without the pointer", () => {
    expect(paint({ tool: "move", pointer: { x: 5, y: 6 } }).some((c) => c.startsWith("arc"))).toBe(false);
    expect(paint({ tool: "brush" }).some((c) => c.startsWith("arc"))).toBe(false);
  });

  it("fills the page's area with the checkers, clipped to it", () => {
    const { ctx, calls } = fakeContext();
    paintBackdrop(ctx, view, page, "tiles" as unknown as CanvasPattern);
    expect(calls).toEqual(["save()", "beginPath()", "rect(10,20,400,200)", "clip()", "translate(10,20)", "fillStyle=tiles", "fillRect(0,0,400,200)", "restore()"]);
  });
});
