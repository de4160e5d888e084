import { describe, expect, it } from "vitest";
import { bubbleShape, type Path2DTarget } from "./bubbles";

describe("bubbleShape", () => {
  function recorder() {
    const calls: [string, ...number[]][] = [];
    const rec = new Proxy({} as Path2DTarget, {
      get: (_t, name: string) => (...args: number[]) => calls.push([name, ...args]),
    });
    return { rec, calls };
  }

  it("aims the curved tail at its target from inside the body", () => {
    const shape = bubbleShape("rounded", 200, 100, 0.42, { x: 0, y: 150 }, { width: 20, curve: 0 });
    const { rec, calls } = recorder();
    shape.tail!(rec);
    const curves = calls.filter((c) => c[0] === "quadraticCurveTo");
    expect(curves[0].slice(3)).toEqual([0, 150]);
    const [, gx, gy] = calls.find((c) => c[0] === "moveTo")!;
    // The base sits at 0.86 of the way to the edge (50 down), half the tail's base to the side.
    expect(gy).toBeCloseTo(43);
    expect(Math.abs(gx)).toBeCloseTo(10);
  });

  it("reaches past the box for a burst and draws nothing for none", () => {
    expect(bubbleShape("burst", 100, 60, 0.42, null, null).bleed).toBeCloseTo(14);
    expect(bubbleShape("none", 100, 60, 0.42, { x: 5, y: 5 }, { width: 1, curve: 0 })).toEqual({ body: null, tail: null, bleed: 0 });
    expect(bubbleShape("ellipse", 100, 60, 0.42, { x: 0, y: 90 }, null).tail).toBeNull();
    expect(bubbleShape("thought", 100, 60, 0.42, { x: 0, y: 90 }, null).tail).not.toBeNull();
  });
});
