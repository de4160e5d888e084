import { describe, expect, it } from "vitest";
import { initialViewState, viewReducer, type ViewAction, type ViewState } from "./viewState";

const page = { width: 1000, height: 500 };
const at = (zoom: number, ox = 0, oy = 0): ViewState => ({ view: { zoom, ox, oy }, size: { w: 800, h: 600 } });
const wheel = (over: Partial<Extract<ViewAction, { kind: "wheel" }>>): ViewAction => ({
  kind: "wheel",
  deltaX: 0,
  deltaY: 0,
  ctrl: false,
  shift: false,
  x: 0,
  y: 0,
  ...over,
});

describe("the editor's view", () => {
  it.each<[string, ViewState, ViewAction, ViewState]>([
    ["a measured viewport keeps the view", at(1, 5, 6), { kind: "resize", w: 300, h: 200 }, { view: { zoom: 1, ox: 5, oy: 6 }, size: { w: 300, h: 200 } }],
    ["fits the page with 40 px around, in the viewport's middle", at(3), { kind: "zoom", command: "fit", page }, { ...at(0.72), view: { zoom: 0.72, ox: 40, oy: 120 } }],
    ["fits by the viewport's measured size", { ...at(1), size: { w: 1080, h: 580 } }, { kind: "zoom", command: "fit", page }, { view: { zoom: 1, ox: 40, oy: 40 }, size: { w: 1080, h: 580 } }],
    ["zooms in about the viewport's middle", at(1), { kind: "zoom", command: "in", page }, at(1.25, -100, -75)],
    ["shows actual size", at(2, 10, 10), { kind: "zoom", command: "100", page }, at(1, 205, 155)],
    ["pans to the offset given", at(2, 10, 10), { kind: "pan", ox: -3, oy: 4 }, at(2, -3, 4)],
    ["scrolls with the wheel", at(1), wheel({ deltaX: 5, deltaY: 10 }), at(1, -5, -10)],
    ["zooms with Ctrl and the wheel about the pointer", at(1), wheel({ deltaY: -1000 * Math.log(2) / 1.5, ctrl: true, x: 100, y: 100 }), at(2, -100, -100)],
  ])("%s", (_name, state, action, expected) => {
    const next = viewReducer(state, action);
    expect(next.size).toEqual(expected.size);
    for (const k of ["zoom", "ox", "oy"] as const) expect(next.view[k]).toBeCloseTo(expected.view[k]);
  });

  it("counts the viewport as 800 × 600 until it is measured", () => {
    expect(viewReducer(initialViewState, { kind: "zoom", command: "fit", page: { width: 1000, height: 1000 } }).view.zoom).toBe(0.52);
  });
});
