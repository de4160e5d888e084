import { describe, expect, it, vi } from "vitest";

// A video whose seeks are let through one at a time by the test.
const seeks: (() => void)[] = [];
let failAt = -1;
let seekCount = 0;
vi.mock("../bridge/shell", async (original) => ({
  ...(await original<typeof import("../bridge/shell")>()),
  videoAddress: async (a: string) => a,
}));
vi.mock("../render/media", async (original) => ({
  ...(await original<typeof import("../render/media")>()),
  loadVideo: async () => ({ videoWidth: 640, videoHeight: 360, duration: 0.5, currentTime: 0 }),
  releaseVideo: () => {},
  seekVideo: () =>
    new Promise<void>((resolve, reject) => {
      const n = ++seekCount;
      seeks.push(() => (n === failAt ? reject(new Error("Couldn't load that video.")) : resolve()));
    }),
}));

const { emptyPanel } = await import("./model/make");
const { layerMedia, loadLayerMedia, onDecoded, videoLoading } = await import("./media");
import type { StudioDoc } from "./model/document";
import type { ImageLayer } from "./model/image";

const turn = () => new Promise((r) => setTimeout(r, 0));
const videoLayer = (path: string): ImageLayer => ({ ...emptyPanel({ x: 0, y: 0, w: 64, h: 36 }), path, mediaKind: "video", mime: "video/mp4" });
const docOf = (layer: ImageLayer) => ({ layers: [layer] }) as unknown as StudioDoc;

async function letSeeksThrough(until: () => boolean) {
  for (let i = 0; i < 20 && !until(); i++) {
    await turn();
    seeks.splice(0).forEach((go) => go());
  }
}

describe("a video layer", () => {
  it("shows its first frame at once and says it is loading until every frame is read", async () => {
    seeks.length = 0;
    failAt = -1;
    const layer = videoLayer("/m/clip.mp4");
    let told = 0;
    const stop = onDecoded(() => told++);
    const full = loadLayerMedia(layer)!;
    expect(videoLoading(docOf(layer))).toBe(true);
    await turn();
    // The first frame needs no seek: it is there as soon as the video is.
    expect(layerMedia(layer)?.frames).toHaveLength(1);
    expect(layerMedia(layer)?.width).toBe(640);
    expect(told).toBe(1);
    // Asking again while it loads gives the same run, not a second one.
    expect(loadLayerMedia(layer)).toBe(full);
    let done = false;
    void full.then(() => (done = true));
    await letSeeksThrough(() => done);
    const m = await full;
    expect(m.frames).toHaveLength(6);
    expect(layerMedia(layer)).toBe(m);
    expect(videoLoading(docOf(layer))).toBe(false);
    expect(told).toBe(2);
    stop();
  });

  it("lets go of its first frame when the rest cannot be read", async () => {
    seeks.length = 0;
    seekCount = 0;
    failAt = 2;
    const layer = videoLayer("/m/broken.mp4");
    const full = loadLayerMedia(layer)!;
    const failed = full.catch((e: Error) => e.message);
    await turn();
    expect(layerMedia(layer)?.frames).toHaveLength(1);
    let settled = false;
    void failed.then(() => (settled = true));
    await letSeeksThrough(() => settled);
    expect(await failed).toBe("Couldn't load that video.");
    expect(layerMedia(layer)).toBeUndefined();
    expect(videoLoading(docOf(layer))).toBe(false);
  });
});
