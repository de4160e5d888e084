import { describe, expect, it } from "vitest";

import type { StudioDoc } from "./model/document";
import type { ImageLayer } from "./model/image";
import { emptyPanel, newStudioDoc } from "./model/make";
import {
  RASTER_BYTES,
  animationLength,
  dropRaster,
  frameAt,
  frameIndexAt,
  frameStep,
  loadRaster,
  putRaster,
  rasterCacheBytes,
  rasterFor,
} from "./media";
import type { RasterCanvas } from "./media";
import type { DecodedMedia } from "./media";

const clip = (delays: number[]): DecodedMedia => ({
  width: 10,
  height: 10,
  frames: delays.map((delay, i) => ({ image: { id: i } as unknown as CanvasImageSource, delay })),
  duration: delays.reduce((a, b) => a + b, 0),
});
const still = clip([0]);
const gif70 = clip(Array(30).fill(70));
const gif20 = clip(Array(10).fill(20));
const video30s = clip(Array(144).fill(83));

function docWith(entries: [DecodedMedia, Partial<ImageLayer>?][]) {
  const doc = newStudioDoc(500, 500);
  const table = new Map<string, DecodedMedia>();
  const layers = entries.map(([m, over], i) => {
    const path = `/m/${i}`;
    table.set(path, m);
    return { ...emptyPanel({ x: 0, y: 0, w: 10, h: 10 }), path, frame: null, ...over };
  });
  const lookup = (layer: ImageLayer) => table.get(layer.path ?? "");
  return { doc: { ...doc, layers } as StudioDoc, lookup };
}

describe("frameAt", () => {
  it.each([
    [0, 0],
    [69, 0],
    [70, 1],
    [2099, 29],
    [2100, 0],
    [-1, 29],
    [2100 * 5 + 140, 2],
  ])("at %d ms shows frame %d", (time, index) => {
    expect(frameIndexAt(gif70, time)).toBe(index);
    expect(frameAt(gif70, time)).toBe(gif70.frames[index].image);
  });

  it("always shows a still's one frame", () => {
    expect(frameIndexAt(still, 12345)).toBe(0);
    expect(frameIndexAt({ ...gif70, duration: 0 }, 500)).toBe(0);
  });
});

describe("animation length and frame step", () => {
  it.each([
    ["a 30-frame GIF at 70 ms", [[gif70]], 2100, 70],
    ["a GIF of 20 ms frames", [[gif20]], 200, 40],
    ["a 30 s video", [[video30s]], 11952, 83],
    ["stills only", [[still], [still]], 0, 100],
    ["a hidden GIF", [[gif70, { visible: false }]], 0, 100],
    ["a GIF and a video", [[gif70], [video30s]], 11952, 70],
    ["a 20 s animation", [[clip(Array(200).fill(100))]], 15000, 100],
  ] as [string, [DecodedMedia, Partial<ImageLayer>?][], number, number][])("%s", (_, entries, length, step) => {
    const { doc, lookup } = docWith(entries);
    expect(animationLength(doc, lookup)).toBe(length);
    expect(frameStep(doc, lookup)).toBe(step);
  });

  it("nothing decoded yet is a still document", () => {
    const { doc } = docWith([[gif70]]);
    expect(animationLength(doc)).toBe(0);
  });
});

describe("raster keys", () => {
  it.each(["https://example.com/x.png", "file:///etc/passwd", "javascript:alert(1)", "", null])(
    "never loads %s",
    (key) => {
      expect(loadRaster(key)).toBeUndefined();
      expect(rasterFor(key)).toBeUndefined();
    },
  );

  it("fails a stroke key that is not in memory", async () => {
    await expect(loadRaster("live:l0")).rejects.toThrow();
  });
});

describe("raster cache memory", () => {
  // Drawings of a 1080² page, as a run of strokes leaves them: far more than the cache holds.
  const drawing = () => ({ width: 1080, height: 1080 }) as unknown as RasterCanvas;
  const key = (i: number) => `data:image/png;base64,stroke${i}`;

  it("gives back the pixels of every drawing it lets go, and keeps the rest whole", () => {
    const canvases = Array.from({ length: 40 }, drawing);
    canvases.forEach((c, i) => putRaster(key(i), c));
    const kept = canvases.filter((_, i) => rasterFor(key(i)));
    const dropped = canvases.filter((_, i) => !rasterFor(key(i)));
    expect(rasterCacheBytes()).toBeLessThanOrEqual(RASTER_BYTES);
    expect(kept.length).toBe(Math.floor(RASTER_BYTES / (1080 * 1080 * 4)));
    expect(kept.every((c) => c.width === 1080 && c.height === 1080)).toBe(true);
    // Held by nothing else, a dropped canvas's pixels would stay until the collector runs.
    expect(dropped.map((c) => c.width * c.height)).toEqual(dropped.map(() => 0));
  });

  it("never lets go of a stroke under way, and a stroke's canvas lives on under its picture's key", () => {
    const live = drawing();
    putRaster("live:l1", live);
    for (let i = 100; i < 140; i++) putRaster(key(i), drawing());
    expect(rasterFor("live:l1")).toBe(live);
    expect(live.width).toBe(1080);
    // The stroke ends: its surface becomes the drawing, and dropping the live key keeps it whole.
    putRaster(key(200), live);
    dropRaster("live:l1");
    expect(rasterFor(key(200))).toBe(live);
    expect(live.width).toBe(1080);
  });
});
