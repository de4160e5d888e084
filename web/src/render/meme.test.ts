import { describe, expect, it } from "vitest";
import { frameDelay } from "./frames";
import { defaultTemplateFor, previewSize } from "./kit";
import { fitToWidth } from "./media";
import { videoFrameCount } from "./meme";

describe("output sizes and timing", () => {
  it.each([
    [10, 20],
    [undefined, 100],
    [0, 100],
    [70, 70],
    [33.4, 33],
  ])("a frame delay of %s ms is written as %d ms", (given, written) => {
    expect(frameDelay(given)).toBe(written);
  });

  it.each([
    [30, 144],
    [3, 36],
    [0.05, 1],
    [NaN, 12],
    [0, 12],
  ])("a video of %s s gives %d frames", (seconds, frames) => {
    expect(videoFrameCount(seconds)).toBe(frames);
  });

  it("limits only the width and never enlarges", () => {
    expect(fitToWidth(2000, 1000, 1280)).toEqual({ w: 1280, h: 640 });
    expect(fitToWidth(400, 3000, 1280)).toEqual({ w: 400, h: 3000 });
  });

  it.each([
    [100, 100, 640, 520, 520, 520],
    [4000, 1000, 2000, 2000, 900, 225],
    [300, 300, 50, 50, 120, 120],
  ])("a %dx%d poster in a %dx%d box previews at %dx%d", (pw, ph, bw, bh, w, h) => {
    expect(previewSize(pw, ph, bw, bh)).toEqual({ width: w, height: h });
  });

  // Bars as the caption painter makes them: one line of 6 % text is 16.5 % of the width high,
  // two lines 24 %; `wraps` takes the second line below 500 px.
  const oneLine = (w: number) => Math.ceil(0.165 * w);
  const twoLines = (w: number) => Math.ceil(0.24 * w);
  const wraps = (w: number) => (w < 500 ? twoLines(w) : oneLine(w));
  it.each([
    ["square, no bar", 600, 600, 674, 548, undefined, 548, 548],
    ["square, one-line bar", 600, 600, 674, 548, oneLine, 470, 470],
    ["square, two-line bar", 600, 600, 674, 512, twoLines, 412, 412],
    ["square, a bar that wraps once narrower", 600, 600, 674, 548, wraps, 441, 441],
    ["wide, one-line bar, room below", 1200, 400, 674, 548, oneLine, 674, 225],
    ["wide, two-line bar, short box", 1200, 400, 674, 300, twoLines, 523, 174],
    ["tall, no bar (whole pixels)", 400, 1200, 674, 548, undefined, 182, 546],
    ["tall, one-line bar", 400, 1200, 674, 548, oneLine, 173, 519],
    ["a box too small: the least width", 600, 600, 100, 100, oneLine, 120, 120],
  ] as const)("%s: a %dx%d poster in a %dx%d box", (_name, pw, ph, bw, bh, bar, w, h) => {
    const size = previewSize(pw, ph, bw, bh, bar);
    expect(size).toEqual({ width: w, height: h });
    if (w > 120) {
      const total = (x: number) => Math.round((ph * x) / pw) + (bar ? bar(x) : 0);
      expect(size.width).toBeLessThanOrEqual(bw);
      expect(total(size.width)).toBeLessThanOrEqual(bh);
      // Not smaller than it need be: a pixel wider would not fit.
      expect(size.width + 1 > bw || total(size.width + 1) > bh).toBe(true);
    }
  });

  it("gives stickers the sticker caption and everything else top and bottom text", () => {
    expect(defaultTemplateFor({ kind: "sticker" }).layers.map((l) => l.style)).toEqual(["sticker"]);
    expect(defaultTemplateFor({ kind: "gif" }).layers.map((l) => l.hint)).toEqual(["Top text", "Bottom text"]);
  });
});
