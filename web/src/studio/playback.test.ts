import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DecodedMedia } from "./media";

// The decoded picture of the test's one layer.
let playing: DecodedMedia | undefined;
vi.mock("./media", async (original) => ({
  ...(await original<typeof import("./media")>()),
  layerMedia: () => playing,
}));

import type { MemeSource } from "./model/document";
import { imageLayerFromMeme, newStudioDoc } from "./model/make";
import { noText } from "../test/studioFakes";
import { EDGE_BYTES, keepsFrames, renderStudioDoc, workSurfaceCount } from "./render";

// jsdom has no canvas: stand-ins that count the canvases made, with contexts that answer
// every call and read back opaque pixels.
let canvasesMade = 0;
class FakeCanvas {
  constructor(
    public width: number,
    public height: number,
  ) {
    canvasesMade++;
  }
  getContext() {
    const target = {
      getImageData: (_x: number, _y: number, w: number, h: number) => ({ data: new Uint8ClampedArray(w * h * 4).fill(255), width: w, height: h }),
    };
    return new Proxy(target, { get: (t, key) => (key in t ? t[key as "getImageData"] : () => undefined), set: () => true });
  }
}
class FakeImageData {
  constructor(
    public data: Uint8ClampedArray,
    public width: number,
    public height: number,
  ) {}
}

beforeEach(() => {
  vi.stubGlobal("OffscreenCanvas", FakeCanvas);
  vi.stubGlobal("ImageData", FakeImageData);
});
afterEach(() => vi.unstubAllGlobals());

function gif(frames: number, size: number, delay = 40): DecodedMedia {
  return { width: size, height: size, frames: Array.from({ length: frames }, () => ({ image: {} as CanvasImageSource, delay })), duration: frames * delay };
}

function edgedPage(media: DecodedMedia, extra: object) {
  const page = newStudioDoc(1080, 1080, "#ffffff");
  const meme: MemeSource = { id: "m", path: `/media/${media.frames.length}-${media.width}.gif`, kind: "gif", mime: "image/gif", width: media.width, height: media.height, title: "moving", slug: "" } as MemeSource;
  return { ...page, layers: [{ ...imageLayerFromMeme(meme, page), edge: "shadow", ...extra }] };
}

// Canvases made during each of three loops of the animation, painted once a frame.
function loops(media: DecodedMedia, extra: object = {}, times = 3): number[] {
  playing = media;
  const doc = edgedPage(media, extra);
  const ctx = new FakeCanvas(1, 1).getContext() as unknown as CanvasRenderingContext2D;
  const counts: number[] = [];
  for (let loop = 0; loop < times; loop++) {
    const before = canvasesMade;
    for (let t = 0; t < media.duration; t += media.frames[0].delay) renderStudioDoc(ctx, doc, { text: noText, scale: 0.5, time: loop * media.duration + t });
    counts.push(canvasesMade - before);
  }
  return counts;
}

describe("playing a moving picture with an edge", () => {
  it.each([
    [30, 400 * 400 * 4, true],
    [240, 216 * 216 * 4, false],
    [1, 4000 * 4000 * 4, true],
  ])("%d frames of %d bytes are kept: %s", (frames, bytes, kept) => {
    expect(keepsFrames(bytes, frames, EDGE_BYTES)).toBe(kept);
  });

  it("works out each frame once when they all fit, then makes no canvas at all", () => {
    const [first, second, third] = loops(gif(24, 200));
    expect(first).toBeGreaterThan(0);
    expect([second, third]).toEqual([0, 0]);
  });

  it("makes no new canvas per frame when the frames are too many to keep", () => {
    // More than the whole edge cache holds: a cache that took them all would drop each
    // frame just before it came round again.
    const [first, second, third] = loops(gif(240, 400));
    expect(first).toBeLessThanOrEqual(4);
    expect([second, third]).toEqual([0, 0]);
    expect(workSurfaceCount()).toBeLessThanOrEqual(8);
  });

  it("does the same for adjusted frames", { timeout: 30000 }, () => {
    const brighter = { brightness: 130, contrast: 100, saturate: 100, hue: 0, blur: 0, grayscale: 0, sepia: 0, invert: 0, pixelate: 0 };
    const [, second] = loops(gif(240, 400), { adjust: brighter }, 2);
    expect(second).toBe(0);
  });
});
