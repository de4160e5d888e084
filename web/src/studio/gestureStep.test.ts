import { describe, expect, it } from "vitest";
import type { StudioDoc, StudioLayer } from "./model/document";
import { newStudioDoc, shapeLayer, textLayer } from "./model/make";
import type { ShapeLayer } from "./model/shape";
import type { TextLayer } from "./model/text";
import { gestureEnd, gestureStep, type EditGesture, type StepInput } from "./gestureStep";

const page = newStudioDoc(1000, 1000);
const box = { ...shapeLayer(page, "rect"), id: "box" };
const line = { ...shapeLayer(page, "line"), id: "line" };
const words = { ...textLayer(page, "classic", "Hi", undefined, { size: 0.05 }), id: "words" };
const doc: StudioDoc = { ...page, layers: [box, line, words] as StudioLayer[] };
const at = (x: number, y: number, over: Partial<StepInput> = {}): StepInput => ({
  client: { x, y },
  page: { x, y },
  zoom: 1,
  alt: false,
  shift: false,
  ...over,
});
const stepped = (step: ReturnType<typeof gestureStep>, id: string) =>
  step && "doc" in step ? step.doc.layers.find((l) => l.id === id) : undefined;

describe("a drag step", () => {
  it("pans the view by the pointer's travel in the window", () => {
    expect(gestureStep({ kind: "pan", cx: 10, cy: 10, ox: 40, oy: 50 }, doc, at(25, 5))).toEqual({ pan: { ox: 55, oy: 45 } });
  });

  it.each<[string, EditGesture, StepInput, object]>([
    ["moves by the pointer's travel", { kind: "move", id: "box", start: { x: 0, y: 0 }, x: 100, y: 100 }, at(30, 40), { t: { x: 130, y: 140 } }],
    ["snaps a move to the page's centre lines", { kind: "move", id: "box", start: { x: 0, y: 0 }, x: 495, y: 100 }, at(0, 0), { t: { x: 500, y: 100 } }],
    ["not with Alt", { kind: "move", id: "box", start: { x: 0, y: 0 }, x: 495, y: 100 }, at(0, 0, { alt: true }), { t: { x: 495, y: 100 } }],
    ["scales by the distance from the centre", { kind: "scale", id: "box", centre: { x: 500, y: 500 }, d0: 100, sx: 1, sy: -2 }, at(500, 650), { t: { scaleX: 1.5, scaleY: -3 } }],
    ["never scales below 2 %", { kind: "scale", id: "box", centre: { x: 500, y: 500 }, d0: 100, sx: 1, sy: 1 }, at(500, 500), { t: { scaleX: 0.02 } }],
    ["rotates by the pointer's turn about the centre", { kind: "rotate", id: "box", centre: { x: 500, y: 500 }, a0: 0, rotation: 10 }, at(500, 600), { t: { rotation: 100 } }],
    ["snaps a rotation to 15° with Shift", { kind: "rotate", id: "box", centre: { x: 500, y: 500 }, a0: 0, rotation: 10 }, at(600, 530, { shift: true }), { t: { rotation: 30 } }],
    ["draws a box from its start", { kind: "shape", id: "box", start: { x: 100, y: 100 } }, at(60, 180), { w: 40, h: 80, t: { x: 80, y: 140 } }],
    ["draws a line with a signed size", { kind: "shape", id: "line", start: { x: 100, y: 100 } }, at(60, 180), { w: -40, h: 80 }],
  ])("%s", (_name, g, input, expected) => {
    expect(stepped(gestureStep(g, doc, input), g.id)).toMatchObject(expected);
  });

  it("does nothing once its layer is gone", () => {
    expect(gestureStep({ kind: "move", id: "gone", start: { x: 0, y: 0 }, x: 0, y: 0 }, doc, at(1, 1))).toBeNull();
  });
});

describe("a drag's end", () => {
  const small = { ...doc, layers: [{ ...box, w: 3, h: -5 } as ShapeLayer, { ...line, w: 2, h: 2 } as ShapeLayer] };

  it("gives a clicked shape a quarter of the page's smaller side at the click", () => {
    const end = gestureEnd({ kind: "shape", id: "box", start: { x: 70, y: 80 } }, small);
    expect(end?.layers[0]).toMatchObject({ w: 250, h: 250, t: { x: 70, y: 80 } });
    expect(gestureEnd({ kind: "shape", id: "line", start: { x: 0, y: 0 } }, small)?.layers[1]).toMatchObject({ w: 250, h: 100 });
  });

  it("keeps a drawn shape, a move and a scaled shape as the last step left them", () => {
    expect(gestureEnd({ kind: "shape", id: "box", start: { x: 0, y: 0 } }, doc)).toBeUndefined();
    expect(gestureEnd({ kind: "shape", id: "gone", start: { x: 0, y: 0 } }, doc)).toBeUndefined();
    expect(gestureEnd({ kind: "move", id: "box", start: { x: 0, y: 0 }, x: 0, y: 0 }, doc)).toBeUndefined();
    expect(gestureEnd({ kind: "scale", id: "box", centre: { x: 0, y: 0 }, d0: 1, sx: 1, sy: 1 }, doc)).toBeUndefined();
  });

  it("bakes a scaled text's scale into its style", () => {
    const scaled = { ...doc, layers: [{ ...words, t: { ...words.t, scaleX: 2, scaleY: 2 } }] };
    const end = gestureEnd({ kind: "scale", id: "words", centre: { x: 0, y: 0 }, d0: 1, sx: 1, sy: 1 }, scaled);
    expect(end?.layers[0]).toMatchObject({ t: { scaleX: 1, scaleY: 1 } });
    expect((end?.layers[0] as TextLayer).style.size).toBeCloseTo(0.1);
  });
});
