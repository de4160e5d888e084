import { mediaUrl } from "../bridge/backend";
import { videoAddress } from "../bridge/shell";
import { NO_DECODER, decodeFrames } from "../render/frames";
import { drawablePicture, loadPicture, loadVideo, releaseVideo, seekVideo } from "../render/media";
import { blobToDataUrl, createSurface, fitToPixels, surfaceToBlob } from "../render/surface";
import type { Surface } from "../render/surface";
import { ByteLru, pixelBytes } from "./cache";
import type { StudioDoc, StudioLayer } from "./model/document";
import type { ImageLayer } from "./model/image";
import type { Size } from "./model/layer";
import { isLiveKey, isRasterKey } from "./model/paint";

export interface DecodedMedia {
  width: number;
  height: number;
  frames: { image: CanvasImageSource; delay: number }[];
  duration: number;
  /** The media's own size, which the frames may be smaller than. */
  natural?: Size;
}

export type RasterCanvas = Surface["canvas"];

export const MAX_FRAMES = 240;
export const VIDEO_FPS = 12;
export const VIDEO_SECONDS = 12;
export const VIDEO_WIDTH = 720;
export const MAX_ANIMATION = 15000;
export const MIN_STEP = 40;
export const MAX_STEP = 100;

// Decoded pictures are shared by path; bounded so a long session of big GIFs cannot
// take the page's memory. A picture pushed out is decoded again when next asked for.
export const MEDIA_BYTES = 512 * 1024 * 1024;
export const RASTER_BYTES = 64 * 1024 * 1024;

const decodedListeners = new Set<() => void>();

/** Called whenever a picture or raster finishes decoding, so views can paint again. */
export function onDecoded(listener: () => void): () => void {
  decodedListeners.add(listener);
  return () => decodedListeners.delete(listener);
}

function announce(): void {
  for (const listener of decodedListeners) listener();
}

function releaseFrames(media: DecodedMedia): void {
  for (const f of media.frames) if (typeof ImageBitmap !== "undefined" && f.image instanceof ImageBitmap) f.image.close();
}

const pendingMedia = new Map<string, Promise<DecodedMedia>>();
const media = new ByteLru<DecodedMedia>(MEDIA_BYTES, releaseFrames);
// The pictures of the document last preloaded, which is the one open: never pushed out for
// another. Past the bound, each edit or undo would otherwise decode one of its videos or GIFs
// again and push out the next, a whole video read per step with two sets of frames held meanwhile.
let shownPaths = new Set<string>();
const keepShown = (path: string) => shownPaths.has(path);

function mediaBytes(m: DecodedMedia): number {
  return pixelBytes(m.width, m.height) * m.frames.length;
}

async function bitmapOf(source: CanvasImageSource, width: number, height: number): Promise<CanvasImageSource> {
  if (typeof createImageBitmap === "undefined") return source;
  return createImageBitmap(source as ImageBitmapSource, {
    resizeWidth: Math.max(1, Math.round(width)),
    resizeHeight: Math.max(1, Math.round(height)),
    resizeQuality: "high",
  });
}

/**
 * Samples a video's frames, one seek at a time. The first frame is handed to `first` as
 * soon as it is there, so a view can show the layer while the rest are read.
 */
export async function loadVideoFrames(address: string, first?: (still: DecodedMedia) => void): Promise<DecodedMedia> {
  const video = await loadVideo(await videoAddress(address));
  const frames: DecodedMedia["frames"] = [];
  try {
    const k = Math.min(1, VIDEO_WIDTH / video.videoWidth);
    const width = Math.max(1, Math.round(video.videoWidth * k));
    const height = Math.max(1, Math.round(video.videoHeight * k));
    const seconds = Number.isFinite(video.duration) && video.duration > 0 ? video.duration : 1;
    const count = Math.max(1, Math.floor(Math.min(seconds, VIDEO_SECONDS) * VIDEO_FPS));
    const delay = Math.round(1000 / VIDEO_FPS);
    const natural = { w: video.videoWidth, h: video.videoHeight };
    for (let i = 0; i < count; i++) {
      // Asking for the time it already shows may never report "seeked".
      if (i > 0 || video.currentTime !== 0) await seekVideo(video, i / VIDEO_FPS);
      frames.push({ image: await bitmapOf(video, width, height), delay });
      if (i === 0 && count > 1) first?.({ width, height, frames: [{ image: frames[0].image, delay: 0 }], duration: 0, natural });
    }
    return { width, height, frames, duration: count * delay, natural };
  } catch (failure) {
    releaseFrames({ width: 0, height: 0, frames, duration: 0 });
    throw failure;
  } finally {
    releaseVideo(video);
  }
}

export async function loadAnimated(address: string, mime: string): Promise<DecodedMedia> {
  try {
    return await decodeAnimated(address, mime);
  } catch (failure) {
    // Without a frame decoder for this type the picture still shows, as a still.
    if (failure instanceof Error && failure.message === NO_DECODER) return loadStill(address);
    throw failure;
  }
}

async function decodeAnimated(address: string, mime: string): Promise<DecodedMedia> {
  const frames: DecodedMedia["frames"] = [];
  let width = 0;
  let height = 0;
  for await (const frame of decodeFrames(address, mime)) {
    try {
      if (frames.length === 0) {
        width = frame.width;
        height = frame.height;
      }
      frames.push({ image: await bitmapOf(frame.image, frame.width, frame.height), delay: frame.delay });
    } finally {
      frame.release();
    }
    if (frames.length >= MAX_FRAMES) break;
  }
  if (frames.length === 0) throw new Error("Couldn't load that picture.");
  const natural = { w: width, h: height };
  if (frames.length === 1) return { width, height, frames: [{ image: frames[0].image, delay: 0 }], duration: 0, natural };
  return { width, height, frames, duration: frames.reduce((sum, f) => sum + f.delay, 0), natural };
}

export async function loadStill(address: string): Promise<DecodedMedia> {
  const img = await loadPicture(address);
  // Layers draw their picture at the layer's size, so one past the engine's pixel bound is kept smaller, whole.
  const natural = { w: img.naturalWidth || 1, h: img.naturalHeight || 1 };
  const { w: width, h: height } = fitToPixels(natural.w, natural.h);
  // A file the engine decodes once only would give an empty bitmap: its fresh drawing is kept instead.
  const drawable = await drawablePicture(img, address, width, height);
  const image = drawable === img ? await bitmapOf(img, width, height) : (drawable as Surface).canvas;
  return { width, height, frames: [{ image, delay: 0 }], duration: 0, natural };
}

// A video's first frame, shown while the rest of its frames are read.
const firstFrames = new Map<string, DecodedMedia>();

function decodePicture(layer: ImageLayer, path: string): Promise<DecodedMedia> {
  const address = mediaUrl({ path });
  if (layer.mediaKind === "video")
    return loadVideoFrames(address, (still) => {
      if (!pendingMedia.has(path)) return;
      firstFrames.set(path, still);
      announce();
    });
  if (layer.mediaKind === "gif") return loadAnimated(address, layer.mime || "image/gif");
  return loadStill(address);
}

export function loadLayerMedia(layer: ImageLayer): Promise<DecodedMedia> | undefined {
  const path = layer.path;
  if (typeof path !== "string" || !path) return undefined;
  const known = media.get(path);
  if (known) return Promise.resolve(known);
  const pending = pendingMedia.get(path);
  if (pending) return pending;
  const decoding = decodePicture(layer, path).then(
    (decoded) => {
      pendingMedia.delete(path);
      firstFrames.delete(path);
      media.set(path, decoded, mediaBytes(decoded), keepShown);
      announce();
      return decoded;
    },
    (failure: unknown) => {
      pendingMedia.delete(path);
      // The first frame went with the rest; a view stops showing it.
      if (firstFrames.delete(path)) announce();
      throw failure;
    },
  );
  pendingMedia.set(path, decoding);
  return decoding;
}

/** What a layer shows now: its decoded picture, or a video's first frame while the rest are read. */
export function layerMedia(layer: ImageLayer): DecodedMedia | undefined {
  if (typeof layer.path !== "string" || !layer.path) return undefined;
  return media.get(layer.path) ?? firstFrames.get(layer.path);
}

/** A layer's media's own size, once its media (or a video's first frame) is there. */
export function naturalSize(layer: ImageLayer): Size | undefined {
  return layerMedia(layer)?.natural;
}

/** The document's shown pictures that have nothing to draw once it is preloaded: their file
 *  could not be read or drawn. An export without them would be missing them unseen. */
export function undrawnPictures(doc: StudioDoc): ImageLayer[] {
  return doc.layers.filter(
    (layer): layer is ImageLayer => layer.kind === "image" && layer.visible && typeof layer.path === "string" && !!layer.path && !media.get(layer.path),
  );
}

/** Whether a video of the document is still being read. */
export function videoLoading(doc: StudioDoc): boolean {
  for (const layer of doc.layers) {
    if (layer.kind === "image" && layer.mediaKind === "video" && typeof layer.path === "string" && pendingMedia.has(layer.path)) return true;
  }
  return false;
}

export function mediaCacheBytes(): number {
  return media.bytes;
}

export function frameIndexAt(m: DecodedMedia, time: number): number {
  if (m.frames.length <= 1 || !(m.duration > 0)) return 0;
  let t = ((time % m.duration) + m.duration) % m.duration;
  for (let i = 0; i < m.frames.length; i++) {
    if (m.frames[i].delay > t) return i;
    t -= m.frames[i].delay;
  }
  return m.frames.length - 1;
}

export function frameAt(m: DecodedMedia, time: number): CanvasImageSource {
  return m.frames[frameIndexAt(m, time)].image;
}

export type MediaLookup = (layer: ImageLayer) => DecodedMedia | undefined;

function movingMedia(doc: StudioDoc, lookup: MediaLookup): DecodedMedia[] {
  const out: DecodedMedia[] = [];
  for (const layer of doc.layers) {
    if (layer.kind !== "image" || !layer.visible) continue;
    const m = lookup(layer);
    if (m && m.frames.length > 1) out.push(m);
  }
  return out;
}

export function animationLength(doc: StudioDoc, lookup: MediaLookup = layerMedia): number {
  let longest = 0;
  for (const m of movingMedia(doc, lookup)) longest = Math.max(longest, m.duration);
  return Math.min(MAX_ANIMATION, longest);
}

export function frameStep(doc: StudioDoc, lookup: MediaLookup = layerMedia): number {
  let step = MAX_STEP;
  for (const m of movingMedia(doc, lookup)) for (const f of m.frames) step = Math.min(step, f.delay);
  return Math.max(MIN_STEP, step);
}

/**
 * Gives a canvas's pixels back now. The engine otherwise keeps them until its collector
 * runs, which undoing and redoing through drawings outpaces: each step may decode a page-sized
 * drawing again, and the ones pushed out piled up by hundreds of megabytes.
 */
export function releaseCanvas(canvas: { width: number; height: number }): void {
  canvas.width = 0;
  canvas.height = 0;
}

// Masks and drawings. Live stroke canvases are never pushed out: the canvas that is
// drawing on one still needs it, and there is one per layer at most. Nothing holds a
// raster past a paint, so one pushed out lets go of its pixels at once.
const pendingRasters = new Map<string, Promise<RasterCanvas>>();
const rasters = new ByteLru<RasterCanvas>(RASTER_BYTES, releaseCanvas);
// Nor are the open document's drawings and masks, for the same reason as its pictures: a
// large page's few drawings may not fit the bound, and each step would decode one again.
let shownRasters = new Set<string>();
const keepRaster = (key: string) => isLiveKey(key) || shownRasters.has(key);

function storeRaster(key: string, canvas: RasterCanvas): void {
  rasters.set(key, canvas, pixelBytes(canvas.width, canvas.height), keepRaster);
}

export function loadRaster(key: string | null | undefined): Promise<RasterCanvas> | undefined {
  // Anything but picture data or a stroke held in memory is never loaded as an address.
  if (!key || !isRasterKey(key)) return undefined;
  const known = rasters.get(key);
  if (known) return Promise.resolve(known);
  const pending = pendingRasters.get(key);
  if (pending) return pending;
  if (isLiveKey(key)) return Promise.reject(new Error("That drawing is no longer in memory."));
  const decoding = loadPicture(key).then((img) => {
    const surface = createSurface(img.naturalWidth, img.naturalHeight);
    surface.ctx.drawImage(img, 0, 0);
    // The canvas holds the pixels now; the element's decoded copy goes with its address.
    img.removeAttribute("src");
    storeRaster(key, surface.canvas);
    pendingRasters.delete(key);
    announce();
    return surface.canvas;
  });
  // A raster that cannot be decoded stays failed for its key.
  decoding.catch(() => {});
  pendingRasters.set(key, decoding);
  return decoding;
}

export function rasterFor(key: string | null | undefined): RasterCanvas | undefined {
  if (!key || !isRasterKey(key)) return undefined;
  return rasters.get(key);
}

export function adoptRaster(key: string, canvas: CanvasImageSource & { width: number; height: number }): void {
  if (!isRasterKey(key)) return;
  const surface = createSurface(canvas.width, canvas.height);
  surface.ctx.drawImage(canvas, 0, 0);
  storeRaster(key, surface.canvas);
  pendingRasters.delete(key);
}

export function putRaster(key: string, canvas: RasterCanvas): void {
  if (!isRasterKey(key)) return;
  storeRaster(key, canvas);
}

/** Lets go of a stroke canvas once its stroke has ended. */
export function dropRaster(key: string): void {
  rasters.delete(key);
  pendingRasters.delete(key);
}

export function rasterCacheBytes(): number {
  return rasters.bytes;
}

export async function preloadDoc(doc: StudioDoc): Promise<void> {
  const pictures: Promise<unknown>[] = [];
  const drawings: Promise<unknown>[] = [];
  shownPaths = new Set(doc.layers.flatMap((l) => (l.kind === "image" && typeof l.path === "string" && l.path ? [l.path] : [])));
  shownRasters = new Set(doc.layers.flatMap((l) => [l.kind === "image" ? l.mask : l.kind === "paint" ? l.data : null].filter(isRasterKey)));
  for (const layer of doc.layers) {
    if (layer.kind === "image") {
      const decoding = loadLayerMedia(layer);
      if (decoding) pictures.push(decoding.catch(() => undefined));
      const mask = loadRaster(layer.mask);
      if (mask) drawings.push(mask);
    } else if (layer.kind === "paint") {
      const data = loadRaster(layer.data);
      if (data) drawings.push(data);
    }
  }
  const settled = await Promise.allSettled([...pictures, ...drawings]);
  const failed = settled.find((r): r is PromiseRejectedResult => r.status === "rejected");
  if (failed) throw failed.reason;
}

async function pngDataUrl(canvas: RasterCanvas): Promise<string> {
  const surface = createSurface(canvas.width, canvas.height);
  surface.ctx.drawImage(canvas, 0, 0);
  return blobToDataUrl(await surfaceToBlob(surface, "image/png"), "image/png");
}

/**
 * The document as it may be stored: a stroke in progress names its canvas by a key that
 * lives only in this page, so its pixels are written out as PNG data instead.
 */
export async function storableDoc(doc: StudioDoc): Promise<StudioDoc> {
  const live = new Map<string, string | null>();
  for (const layer of doc.layers) {
    for (const key of [(layer as { data?: unknown }).data, (layer as { mask?: unknown }).mask]) {
      if (isLiveKey(key) && !live.has(key)) {
        const canvas = rasterFor(key);
        const data = canvas ? await pngDataUrl(canvas) : null;
        if (data && canvas) adoptRaster(data, canvas);
        live.set(key, data);
      }
    }
  }
  if (live.size === 0) return doc;
  return {
    ...doc,
    layers: doc.layers.map((layer): StudioLayer => {
      if (layer.kind === "paint" && isLiveKey(layer.data)) return { ...layer, data: live.get(layer.data) ?? null };
      if (layer.kind === "image" && isLiveKey(layer.mask)) return { ...layer, mask: live.get(layer.mask) ?? null };
      return layer;
    }),
  };
}
