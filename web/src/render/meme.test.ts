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

  it("gives stickers the sticker caption and everything else top and bottom text", () => {
    expect(defaultTemplateFor({ kind: "sticker" }).layers.map((l) => l.style)).toEqual(["sticker"]);
    expect(defaultTemplateFor({ kind: "gif" }).layers.map((l) => l.hint)).toEqual(["Top text", "Bottom text"]);
  });
});
