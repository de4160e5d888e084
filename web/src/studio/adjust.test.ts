import { describe, expect, it } from "vitest";
import { adjustFilter, applyFilterSteps, filterSteps } from "./adjust";
import { defaultAdjust } from "./model/image";
import type { Adjust } from "./model/image";

const adjust = (over: Partial<Adjust>): Adjust => ({ ...defaultAdjust, ...over });

function run(pixels: number[][], over: Partial<Adjust>, width = pixels.length, height = 1): number[][] {
  const data = new Uint8ClampedArray(pixels.flat());
  applyFilterSteps(data, width, height, filterSteps(adjust(over), 1));
  return Array.from({ length: pixels.length }, (_, i) => Array.from(data.subarray(i * 4, i * 4 + 4)));
}

describe("adjustFilter", () => {
  it("is none when neutral and lists the changed functions in order", () => {
    expect(adjustFilter(defaultAdjust, 1)).toBe("none");
    expect(adjustFilter(adjust({ pixelate: 20 }), 1)).toBe("none");
    expect(adjustFilter(adjust({ invert: 100, blur: 3, brightness: 50, hue: -90 }), 2)).toBe(
      "brightness(50%) hue-rotate(-90deg) blur(6px) invert(100%)",
    );
    expect(adjustFilter(adjust({ contrast: 120, saturate: 0, grayscale: 30, sepia: 40 }), 1)).toBe(
      "contrast(120%) saturate(0%) grayscale(30%) sepia(40%)",
    );
  });
});

describe("pixel kernels", () => {
  it.each([
    ["brightness 50 on white", [[255, 255, 255, 255]], { brightness: 50 }, [[128, 128, 128, 255]]],
    ["brightness 250 clamps", [[100, 200, 0, 255]], { brightness: 250 }, [[250, 255, 0, 255]]],
    ["invert turns red into cyan", [[255, 0, 0, 255]], { invert: 100 }, [[0, 255, 255, 255]]],
    ["invert 50 gives grey", [[255, 0, 0, 255]], { invert: 50 }, [[128, 128, 128, 255]]],
    ["contrast 0 gives mid grey", [[10, 240, 90, 200]], { contrast: 0 }, [[128, 128, 128, 200]]],
    ["contrast 200 spreads", [[64, 192, 128, 255]], { contrast: 200 }, [[0, 255, 128, 255]]],
    ["grayscale 100 of red", [[255, 0, 0, 255]], { grayscale: 100 }, [[54, 54, 54, 255]]],
    ["saturate 0 of green", [[0, 255, 0, 255]], { saturate: 0 }, [[182, 182, 182, 255]]],
    ["sepia 100 of white", [[255, 255, 255, 255]], { sepia: 100 }, [[255, 255, 239, 255]]],
    ["hue 180 of red", [[255, 0, 0, 255]], { hue: 180 }, [[0, 109, 109, 255]]],
    ["alpha is untouched", [[0, 0, 0, 7]], { invert: 100, brightness: 10 }, [[255, 255, 255, 7]]],
  ])("%s", (_, pixels, over, expected) => {
    const out = run(pixels, over);
    for (const [i, px] of out.entries()) for (const [c, v] of px.entries()) expect(v).toBeCloseTo(expected[i][c], -0.5);
  });

  it("blurs a hard edge and keeps a flat area", () => {
    const row = [...Array(10).fill([0, 0, 0, 255]), ...Array(10).fill([255, 255, 255, 255])];
    const rows = Array.from({ length: 21 }, () => row).flat();
    const out = run(rows, { blur: 2 }, 20, 21).slice(200, 220);
    expect(out[9][0]).toBeGreaterThan(60);
    expect(out[10][0]).toBeLessThan(200);
    expect(out[0][0]).toBe(0);
    expect(out[5][3]).toBe(255);
    for (let i = 1; i < out.length; i++) expect(out[i][0]).toBeGreaterThanOrEqual(out[i - 1][0]);
  });

  it("blurs on premultiplied colour so a red dot on clear stays red", () => {
    const row = [...Array(5).fill([0, 0, 0, 0]), [255, 0, 0, 255], ...Array(5).fill([0, 0, 0, 0])];
    const out = run(row, { blur: 1 });
    expect(out[4][3]).toBeGreaterThan(0);
    expect(out[4].slice(0, 3)).toEqual([255, 0, 0]);
  });
});
