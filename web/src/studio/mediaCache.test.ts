import { beforeEach, describe, expect, it, vi } from "vitest";

// Pictures of 5000² decode to 100 MB each: six of them are more than the picture cache holds.
// Drawings of a 4096² page take 64 MiB each.
const decoded: string[] = [];
vi.mock("../render/media", () => ({
  loadPicture: async (address: string) => {
    decoded.push(address);
    if (address.includes("gone")) throw new Error("Couldn't load that picture.");
    const side = address.startsWith("data:") ? 4096 : 5000;
    return { naturalWidth: side, naturalHeight: side, removeAttribute: () => {} };
  },
  drawablePicture: async (img: unknown) => img,
  loadVideo: async () => {
    throw new Error("no videos here");
  },
  releaseVideo: () => {},
  seekVideo: async () => {},
}));

// The engine's canvases, without pixels.
vi.mock("../render/surface", async (original) => ({
  ...(await original<typeof import("../render/surface")>()),
  createSurface: (width: number, height: number) => ({ canvas: { width, height }, ctx: { drawImage: () => {} }, width, height }),
}));

const { MEDIA_BYTES, layerMedia, mediaCacheBytes, preloadDoc, rasterFor, undrawnPictures } = await import("./media");
const { drawingLayer, emptyPanel, newStudioDoc } = await import("./model/make");
type StudioDoc = import("./model/document").StudioDoc;

const picture = (path: string) => ({ ...emptyPanel({ x: 0, y: 0, w: 10, h: 10 }), path, frame: null, mediaKind: "image" });
const docOf = (paths: string[]) => ({ ...newStudioDoc(500, 500), layers: paths.map(picture) }) as StudioDoc;

describe("picture cache and the open document", () => {
  beforeEach(() => {
    decoded.length = 0;
  });

  it("decodes the open document's pictures once, however many undo steps preload it again", async () => {
    const paths = ["/m/a", "/m/b", "/m/c", "/m/d", "/m/e", "/m/f"];
    const full = docOf(paths);
    await preloadDoc(full);
    expect(decoded).toHaveLength(6);
    // Undo and redo: the document with and without its last layer, again and again.
    const fewer = docOf(paths.slice(0, 5));
    for (let step = 0; step < 10; step++) await preloadDoc(step % 2 ? full : fewer);
    expect(decoded).toHaveLength(6);
    expect(mediaCacheBytes()).toBeGreaterThan(MEDIA_BYTES);
    expect(full.layers.every((l) => l.kind === "image" && layerMedia(l))).toBe(true);
  });

  it("lets go of pictures the open document no longer shows once it needs the room", async () => {
    await preloadDoc(docOf(["/m/g", "/m/h", "/m/i", "/m/j", "/m/k"]));
    await preloadDoc(docOf(["/m/x"]));
    expect(decoded).toHaveLength(6);
    expect(mediaCacheBytes()).toBeLessThanOrEqual(MEDIA_BYTES);
  });
});

describe("pictures with nothing to draw", () => {
  it("are the shown ones whose file could not be read, once the document is preloaded", async () => {
    const doc = docOf(["/m/fine", "/m/gone", "/m/gone-hidden"]);
    const layers = doc.layers.map((l, i) => ({ ...l, name: `p${i}`, visible: i < 2 }));
    const withPanel = { ...doc, layers: [...layers, { ...layers[0], id: "panel", path: null }] } as StudioDoc;
    await preloadDoc(withPanel);
    expect(undrawnPictures(withPanel).map((l) => l.name)).toEqual(["p1"]);
  });
});

describe("raster cache and the open document", () => {
  it("decodes a large page's drawings once, though together they are past the bound", async () => {
    decoded.length = 0;
    const page = newStudioDoc(4096, 4096);
    const drawings = ["a", "b"].map((k) => ({ ...drawingLayer(page), id: k, data: `data:image/png;base64,${k}` }));
    const full = { ...page, layers: drawings } as StudioDoc;
    const fewer = { ...page, layers: drawings.slice(0, 1) } as StudioDoc;
    await preloadDoc(full);
    for (let step = 0; step < 10; step++) await preloadDoc(step % 2 ? full : fewer);
    expect(decoded).toHaveLength(2);
    expect(drawings.map((d) => rasterFor(d.data)?.width)).toEqual([4096, 4096]);
  });
});
