import { GIFEncoder } from "gifenc";
import { finishGif, writeGifFrame } from "../render/gif";
import { ensureFonts } from "../render/media";
import { renderSlot } from "../render/captionPaint";
import { blobToDataUrl, createSurface, surfaceToBlob } from "../render/surface";
import type { Surface } from "../render/surface";
import { applyFilterSteps } from "./adjust";
import type { FilterStep } from "./adjust";
import type { StudioDoc } from "./model/document";
import type { ImageLayer } from "./model/image";
import { animationLength, frameStep, preloadDoc, undrawnPictures } from "./media";
import { renderStudioDoc } from "./render";

export interface ExportResult {
  blob: Blob;
  animated: boolean;
  ext: "png" | "jpg" | "gif";
  width: number;
  height: number;
}

export interface ExportOptions {
  hideSlots?: boolean;
  onProgress?: (fraction: number) => void;
}

export const STILL_SIDE = 2048;
export const ANIMATED_SIDE = 640;
export const THUMB_SIDE = 320;

/** The output size and scale for a page whose long side may be at most `limit`. */
export function exportSize(width: number, height: number, limit: number) {
  const k = Math.min(1, limit / Math.max(width, height));
  return { scale: k, width: Math.max(1, Math.round(width * k)), height: Math.max(1, Math.round(height * k)) };
}

/** Frames of an animated export: the count and the step between them. */
export function animationPlan(length: number, step: number) {
  return { step, count: Math.max(1, Math.round(length / step)) };
}

function exportSurface(doc: StudioDoc, limit: number) {
  const size = exportSize(doc.width, doc.height, limit);
  const surface = createSurface(size.width, size.height);
  return { surface, scale: size.scale };
}

const frySteps = (s: number): FilterStep[] => [
  { fn: "saturate", amount: (100 + 300 * s) / 100 },
  { fn: "contrast", amount: (100 + 120 * s) / 100 },
  { fn: "brightness", amount: (100 + 10 * s) / 100 },
];

export async function deepFry(source: Surface, strength: number, random: () => number = Math.random): Promise<Surface> {
  if (!(strength > 0)) return source;
  const s = Math.min(1, strength);
  const out = createSurface(source.width, source.height);
  out.ctx.drawImage(source.canvas, 0, 0);
  const pixels = out.ctx.getImageData(0, 0, out.width, out.height);
  applyFilterSteps(pixels.data, out.width, out.height, frySteps(s));
  addNoise(pixels.data, 48 * s, random);
  out.ctx.putImageData(pixels, 0, 0);
  const quality = Math.max(0.05, 0.5 - 0.45 * s);
  for (let round = 0; round < Math.ceil(4 * s); round++) {
    const jpeg = await surfaceToBlob(out, "image/jpeg", quality);
    const picture = await createImageBitmap(jpeg);
    out.ctx.clearRect(0, 0, out.width, out.height);
    out.ctx.drawImage(picture, 0, 0, out.width, out.height);
    picture.close();
  }
  return out;
}

export function addNoise(data: Uint8ClampedArray, amplitude: number, random: () => number = Math.random): void {
  for (let i = 0; i < data.length; i += 4) {
    const n = (random() - 0.5) * amplitude;
    data[i] = Math.round(data[i] + n);
    data[i + 1] = Math.round(data[i + 1] + n);
    data[i + 2] = Math.round(data[i + 2] + n);
  }
}

/** Whether a frame has see-through pixels: every fourth pixel's alpha is sampled. */
export function framesTransparency(data: Uint8ClampedArray): boolean {
  for (let i = 3; i < data.length; i += 16) if (data[i] < 250) return true;
  return false;
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** An export refused for pictures it would be missing; its message names them and is said as it stands. */
export class UndrawnPictures extends Error {}

/** The notice for pictures an export would be missing: named, so the user knows which to replace. */
export function undrawnNotice(layers: readonly Pick<ImageLayer, "name">[]): string {
  const names = layers.map((l) => `“${l.name || "Picture"}”`);
  const list = names.length > 1 ? `${names.slice(0, -1).join(", ")} and ${names.at(-1)}` : names[0];
  return `Couldn’t draw ${list}, so nothing was exported. Replace ${names.length > 1 ? "them" : "it"} or hide ${names.length > 1 ? "their layers" : "its layer"}, then try again.`;
}

export async function exportStudioDoc(doc: StudioDoc, options: ExportOptions = {}): Promise<ExportResult> {
  await ensureFonts();
  await preloadDoc(doc);
  const undrawn = undrawnPictures(doc);
  if (undrawn.length > 0) throw new UndrawnPictures(undrawnNotice(undrawn));
  const crunch = typeof doc.crunch === "number" ? doc.crunch : 0;
  const length = animationLength(doc);
  if (length === 0) {
    const { surface, scale } = exportSurface(doc, STILL_SIDE);
    renderStudioDoc(surface.ctx, doc, { text: renderSlot, scale, time: 0, hideSlots: options.hideSlots });
    const fried = await deepFry(surface, crunch);
    const jpeg = crunch > 0 && !!doc.background;
    let blob: Blob;
    try {
      blob = await surfaceToBlob(fried, jpeg ? "image/jpeg" : "image/png", jpeg ? 0.85 : undefined);
    } catch {
      throw new Error("Export failed");
    }
    if (!blob || blob.size === 0) throw new Error("Export failed");
    return { blob, animated: false, ext: jpeg ? "jpg" : "png", width: fried.width, height: fried.height };
  }

  const { surface, scale } = exportSurface(doc, ANIMATED_SIDE);
  const { step, count } = animationPlan(length, frameStep(doc));
  const { width, height } = surface;
  renderStudioDoc(surface.ctx, doc, { text: renderSlot, scale, time: 0, hideSlots: options.hideSlots });
  const transparent = !doc.background && framesTransparency(surface.ctx.getImageData(0, 0, width, height).data);
  const gif = GIFEncoder();
  for (let k = 0; k < count; k++) {
    renderStudioDoc(surface.ctx, doc, { text: renderSlot, scale, time: k * step, hideSlots: options.hideSlots });
    const frame = crunch > 0 ? await deepFry(surface, crunch) : surface;
    writeGifFrame(gif, frame, step, transparent);
    options.onProgress?.((k + 1) / count);
    if (k % 3 === 0) await nextTask();
  }
  return {
    blob: finishGif(gif),
    animated: true,
    ext: "gif",
    width,
    height,
  };
}

export async function projectThumbnail(doc: StudioDoc): Promise<string> {
  await ensureFonts();
  await preloadDoc(doc);
  const { surface, scale } = exportSurface(doc, THUMB_SIDE);
  renderStudioDoc(surface.ctx, doc, { text: renderSlot, scale, time: 0, showPanels: true });
  return blobToDataUrl(await surfaceToBlob(surface, "image/webp", 0.8));
}

/** Project thumbnails are shown as image addresses: only WebP or other picture data. */
export function isThumbnailData(value: unknown): value is string {
  return typeof value === "string" && value.startsWith("data:image/");
}
