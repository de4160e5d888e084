import { describe, expect, it } from "vitest";
import { addNoise, animationPlan, exportSize, framesTransparency, isThumbnailData, undrawnNotice } from "./export";

describe("export sizes", () => {
  it.each([
    [4096, 1024, 2048, 2048, 512],
    [1000, 800, 2048, 1000, 800],
    [1080, 1920, 320, 180, 320],
    [4096, 4096, 640, 640, 640],
    [500, 3, 320, 320, 2],
    [5000, 1, 320, 320, 1],
  ])("%d × %d at most %d: %d × %d", (w, h, limit, ow, oh) => {
    const size = exportSize(w, h, limit);
    expect([size.width, size.height]).toEqual([ow, oh]);
  });

  it.each([
    [2100, 70, 30],
    [200, 40, 5],
    [15000, 40, 375],
    [5000, 83, 60],
    [10, 100, 1],
  ])("%d ms at %d ms steps is %d frames", (length, step, count) => {
    expect(animationPlan(length, step).count).toBe(count);
  });
});

describe("frame checks", () => {
  it("samples every fourth pixel's alpha", () => {
    const opaque = new Uint8ClampedArray(4 * 8).fill(255);
    expect(framesTransparency(opaque)).toBe(false);
    const sampled = opaque.slice();
    sampled[4 * 4 + 3] = 249;
    expect(framesTransparency(sampled)).toBe(true);
    const unsampled = opaque.slice();
    unsampled[4 * 1 + 3] = 0;
    expect(framesTransparency(unsampled)).toBe(false);
  });

  it("adds the same noise to red, green and blue, never alpha", () => {
    const data = new Uint8ClampedArray([100, 150, 250, 77]);
    addNoise(data, 48, () => 1);
    expect(Array.from(data)).toEqual([124, 174, 255, 77]);
    addNoise(data, 48, () => 0);
    expect(Array.from(data)).toEqual([100, 150, 231, 77]);
  });

  it.each([
    ["data:image/webp;base64,AAAA", true],
    ["https://example.com/t.webp", false],
    ["asset://localhost/etc/passwd", false],
    [null, false],
  ])("thumbnail %s is accepted: %s", (value, ok) => expect(isThumbnailData(value)).toBe(ok));
});

describe("the notice for pictures an export would be missing", () => {
  it.each([
    [["cut cat"], "Couldn’t draw “cut cat”, so nothing was exported. Replace it or hide its layer, then try again."],
    [["a", ""], "Couldn’t draw “a” and “Picture”, so nothing was exported. Replace them or hide their layers, then try again."],
    [["a", "b", "c"], "Couldn’t draw “a”, “b” and “c”, so nothing was exported. Replace them or hide their layers, then try again."],
  ])("names %j", (names, text) => {
    expect(undrawnNotice(names.map((name) => ({ name })))).toBe(text);
  });
});
