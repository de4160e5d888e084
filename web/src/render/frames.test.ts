import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { NO_DECODER, decodeFrames, isAnimatedWebp } from "./frames";

// fixtures/animated.webp: three 16 × 12 frames of flat colour (80, 120 and 200 ms), made with
// Debian's img2webp (`img2webp -loop 0 -lossless -d 80 a.png -d 120 b.png -d 200 c.png`);
// fixtures/still.webp: the first of them alone (`cwebp -lossless`).
const fixture = (name: string): ArrayBuffer => {
  const b = readFileSync(join(__dirname, "fixtures", name));
  return b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength) as ArrayBuffer;
};

afterEach(() => vi.unstubAllGlobals());

describe("animated WebP", () => {
  it.each([
    ["an animated WebP", fixture("animated.webp"), true],
    ["a still WebP", fixture("still.webp"), false],
    ["a GIF", new TextEncoder().encode("GIF89a\x10\x00\x0c\x00").buffer as ArrayBuffer, false],
    ["a cut-off header", fixture("animated.webp").slice(0, 16), false],
  ])("%s is told apart: %s", (_, bytes, animated) => {
    expect(isAnimatedWebp(bytes)).toBe(animated);
  });

  it("fails with the no-decoder text instead of passing its first frame off as the whole", async () => {
    vi.stubGlobal("fetch", async () => new Response(fixture("animated.webp")));
    const frames = decodeFrames("asset://localhost/x.webp", "image/webp");
    await expect(frames.next()).rejects.toThrow(NO_DECODER);
  });
});
