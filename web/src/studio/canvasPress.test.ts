import { describe, expect, it } from "vitest";
import { canvasCursor, canvasPress, type PressInput } from "./canvasPress";
import { drawingLayer, emptyPanel, newStudioDoc, shapeLayer } from "./model/make";
import type { StudioLayer } from "./model/document";
import type { ImageLayer } from "./model/image";
import { defaultBrush, type ToolId } from "./editing";
import { fakeMeasure } from "../test/studioFakes";
import { setTextMeasurer } from "./model/measure";

setTextMeasurer(fakeMeasure);

const page = newStudioDoc(1000, 1000);
// A 300² box in the middle: corners at 350 and 650, its rotation knob 28 px above its top.
const box = { ...shapeLayer(page, "rect"), id: "box" };
const locked = { ...box, id: "locked", locked: true };
const picture: ImageLayer = { ...emptyPanel({ x: 0, y: 0, w: 100, h: 100 }), id: "pic", frame: null, path: "/a.png" };
const drawing = { ...drawingLayer(page), id: "drawing" };
const doc = { ...page, layers: [picture, drawing, box] as StudioLayer[] };

const press = (at: [number, number], over: Partial<PressInput> = {}) =>
  canvasPress({
    doc,
    selected: null,
    tool: "move",
    brush: defaultBrush,
    space: false,
    button: 0,
    client: { x: at[0] + 10, y: at[1] + 20 },
    viewport: { x: at[0], y: at[1] },
    page: { x: at[0], y: at[1] },
    view: { zoom: 1, ox: 0, oy: 0 },
    ...over,
  });

describe("a press on the canvas", () => {
  it.each<[string, ReturnType<typeof press>, object]>([
    ["the middle button pans from the view's offset", press([5, 5], { button: 1, view: { zoom: 2, ox: 3, oy: 4 } }), { kind: "pan", gesture: { kind: "pan", cx: 15, cy: 25, ox: 3, oy: 4 } }],
    ["the hand pans", press([5, 5], { tool: "hand" }), { kind: "pan" }],
    ["the space bar pans with any tool", press([5, 5], { tool: "brush", space: true }), { kind: "pan" }],
    ["another button does nothing", press([500, 500], { button: 2 }), { kind: "none" }],
    ["the eraser on a picture cuts its mask", press([5, 5], { tool: "eraser", selected: "pic" }), { kind: "stroke", layer: picture, target: "mask", add: null }],
    ["the eraser rubs out a drawing", press([5, 5], { tool: "eraser", selected: "drawing" }), { kind: "stroke", layer: drawing, target: "paint", add: null }],
    ["the eraser on nothing erasable does nothing", press([5, 5], { tool: "eraser", selected: "box" }), { kind: "none" }],
    ["the brush paints on the selected drawing", press([5, 5], { tool: "brush", selected: "drawing" }), { kind: "stroke", layer: drawing, add: null }],
    ["the brush elsewhere starts a drawing above the selection", press([5, 5], { tool: "brush", selected: "box" }), { kind: "stroke", layer: { kind: "paint", data: null }, target: "paint", add: { above: "box" } }],
    ["the brush with no selection starts a drawing on top", press([5, 5], { tool: "brush" }), { kind: "stroke", add: { above: null } }],
    ["text starts words at the press", press([200, 300], { tool: "text" }), { kind: "text", layer: { kind: "text", text: "Your text here", t: { x: 200, y: 300 }, style: { size: 0.065, w: 0.5 } } }],
    ["a shape starts as a point in the brush's kind and colour", press([200, 300], { tool: "shape", brush: { ...defaultBrush, shape: "ellipse", color: "#123456" } }), { kind: "shape", start: { x: 200, y: 300 }, layer: { shape: "ellipse", w: 1, h: 1, stroke: "#123456", t: { x: 200, y: 300 } } }],
    ["the selection's knob rotates it", press([500, 322], { selected: "box" }), { kind: "handle", gesture: { kind: "rotate", id: "box", centre: { x: 500, y: 500 }, a0: -Math.PI / 2, rotation: 0 } }],
    ["near a corner scales it", press([358, 642], { selected: "box" }), { kind: "handle", gesture: { kind: "scale", id: "box", centre: { x: 500, y: 500 }, sx: 1, sy: 1 } }],
    ["a locked selection has no handles, nor is it hit", press([350, 350], { selected: "locked", doc: { ...doc, layers: [locked] } }), { kind: "select", id: null, gesture: null }],
    ["the top layer under the press is selected and moved", press([400, 600], { selected: "pic" }), { kind: "select", id: "box", gesture: { kind: "move", id: "box", start: { x: 400, y: 600 }, x: 500, y: 500 } }],
    ["a press on nothing selects nothing", press([900, 900], { selected: "box" }), { kind: "select", id: null, gesture: null }],
  ])("%s", (_name, result, expected) => {
    expect(result).toMatchObject(expected);
  });

  it("measures the handles on the viewport, not the page", () => {
    // At half zoom the knob is 28 viewport pixels above the top edge at 175.
    const view = { zoom: 0.5, ox: 0, oy: 0 };
    expect(press([250, 147], { selected: "box", view, page: { x: 500, y: 294 } }).kind).toBe("handle");
    expect(press([250, 120], { selected: "box", view, page: { x: 500, y: 240 } }).kind).toBe("select");
  });
});

describe("the canvas's cursor", () => {
  it.each<[ToolId, boolean, string]>([
    ["move", false, "default"],
    ["move", true, "grab"],
    ["hand", false, "grab"],
    ["text", false, "text"],
    ["brush", false, "none"],
    ["eraser", true, "grab"],
    ["shape", false, "crosshair"],
  ])("%s, panning %s, shows %s", (tool, panning, cursor) => {
    expect(canvasCursor(tool, panning)).toBe(cursor);
  });
});
