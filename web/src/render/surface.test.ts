import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { boundedLayout } from "./meme";
import { MAX_SURFACE_PIXELS, blobToDataUrl, createSurface, fitToPixels } from "./surface";
import { topBottomTemplate, type CaptionTemplate } from "./template";

// jsdom has no canvas: a stand-in keeps the size it was given, and its context answers
// every call (text measures ten pixels a character).
class FakeCanvas {
  constructor(
    public width: number,
    public height: number,
  ) {}
  getContext() {
    return new Proxy(
      { measureText: (t: string) => ({ width: t.length * 10, actualBoundingBoxAscent: 8, actualBoundingBoxDescent: 2 }) },
      { get: (target, key) => (key in target ? target[key as "measureText"] : () => undefined), set: () => true },
    );
  }
}

beforeEach(() => vi.stubGlobal("OffscreenCanvas", FakeCanvas));
afterEach(() => vi.unstubAllGlobals());

describe("surface sizes", () => {
  it.each([
    ["a long screenshot", 600, 6000, 600, 6000],
    ["a wide banner", 6000, 600, 6000, 600],
    ["a side far past 4096", 1, 100000, 1, 100000],
    ["exactly the bound", 16384, 16384, 16384, 16384],
    ["huge both ways", 20000, 20000, 16384, 16384],
    ["tiny and fractional", 0.3, 0, 1, 1],
  ])("%s (%d × %d) gets %d × %d", (_, w, h, ew, eh) => {
    const fit = fitToPixels(w, h);
    expect([fit.w, fit.h]).toEqual([ew, eh]);
    expect(fit.w * fit.h).toBeLessThanOrEqual(MAX_SURFACE_PIXELS);
  });

  it("shrinks past the bound by one factor, keeping the shape", () => {
    const fit = fitToPixels(40000, 30000);
    expect(fit.w * fit.h).toBeLessThanOrEqual(MAX_SURFACE_PIXELS);
    expect(fit.w * fit.h).toBeGreaterThan(MAX_SURFACE_PIXELS * 0.999);
    expect(Math.abs(fit.w / fit.h - 4 / 3)).toBeLessThan(0.001);
    expect(fit.scale).toBeCloseTo(fit.w / 40000, 4);
  });

  it("keeps one pixel of a side and gives the other the whole bound", () => {
    expect(fitToPixels(1, 1e12)).toMatchObject({ w: 1, h: MAX_SURFACE_PIXELS });
  });

  it("makes surfaces of the size asked for, however long one side is", () => {
    const s = createSurface(600, 6000);
    expect([s.width, s.height, s.canvas.width, s.canvas.height]).toEqual([600, 6000, 600, 6000]);
    expect([createSurface(0.2, 0).width, createSurface(0.2, 0).height]).toEqual([1, 1]);
  });

  it("refuses a surface past the bound instead of handing back one that keeps no pixels", () => {
    expect(() => createSurface(20000, 20000)).toThrow(/larger than the engine can draw/);
  });
});

describe("caption layouts of very long pictures", () => {
  const barred = (): CaptionTemplate => ({
    ...topBottomTemplate(),
    caption: { hint: "When", color: "#ffffff", textColor: "#000000", font: "Arial", weight: 600, size: 0.06 },
  });

  it("keeps a 600 × 6000 picture whole, under its caption bar", () => {
    const layout = boundedLayout(barred(), { caption: "when the page never ends" }, 600, 6000);
    expect([layout.width, layout.frameHeight]).toEqual([600, 6000]);
    expect(layout.captionHeight).toBeGreaterThan(0);
  });

  it("shrinks a picture past the bound whole, bar included", () => {
    const layout = boundedLayout(barred(), { caption: "when the page never ends" }, 1280, 300000);
    const total = layout.width * (layout.captionHeight + layout.frameHeight);
    expect(total).toBeLessThanOrEqual(MAX_SURFACE_PIXELS);
    expect(Math.abs(layout.frameHeight / layout.width - 300000 / 1280)).toBeLessThan(0.5);
    expect(layout.width).toBeLessThan(1280);
  });
});

describe("blobToDataUrl", () => {
  it("spells the bytes in Base64 under the blob's type or the one given, also past one chunk", async () => {
    expect(await blobToDataUrl(new Blob([new Uint8Array([1, 2, 3])], { type: "image/webp" }))).toBe("data:image/webp;base64,AQID");
    expect(await blobToDataUrl(new Blob(["hi"]), "image/png")).toBe("data:image/png;base64,aGk=");
    const big = new Uint8Array(0x8000 * 2 + 5).map((_, i) => i % 251);
    const url = await blobToDataUrl(new Blob([big], { type: "image/png" }));
    expect(Uint8Array.from(atob(url.slice("data:image/png;base64,".length)), (c) => c.charCodeAt(0))).toEqual(big);
  });
});
