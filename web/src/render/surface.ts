export interface Surface {
  canvas: OffscreenCanvas | HTMLCanvasElement;
  ctx: OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D;
  width: number;
  height: number;
}

/**
 * The most pixels one surface may hold. The engine limits a canvas by its area, not by a
 * side (a 100000 × 1 canvas works): above 16384² it keeps no pixels at all and silently
 * draws and reads nothing.
 */
export const MAX_SURFACE_PIXELS = 16384 * 16384;

function side(n: number): number {
  if (!Number.isFinite(n)) return 1;
  return Math.max(1, Math.ceil(n));
}

/**
 * The whole-pixel size of a surface for a picture of width × height: the same size when it
 * fits the pixel bound, otherwise both sides shrunk by one factor, so the picture keeps its
 * shape and nothing of it is cut off. `scale` is that factor (1 when nothing shrank).
 */
export function fitToPixels(width: number, height: number, limit = MAX_SURFACE_PIXELS): { w: number; h: number; scale: number } {
  const w = side(width);
  const h = side(height);
  if (w * h <= limit) return { w, h, scale: 1 };
  const k = Math.sqrt(limit / (w * h));
  const fw = Math.max(1, Math.floor(w * k));
  const fh = Math.max(1, Math.floor(h * k));
  // A side held at one pixel leaves the other to take the whole bound.
  if (fw === 1) return { w: 1, h: Math.min(fh, limit), scale: Math.min(fh, limit) / h };
  if (fh === 1) return { w: Math.min(fw, limit), h: 1, scale: Math.min(fw, limit) / w };
  return { w: fw, h: fh, scale: k };
}

export function createSurface(width: number, height: number): Surface {
  const w = side(width);
  const h = side(height);
  // Callers shrink what they draw with fitToPixels first; a blank surface would lose the picture unseen.
  if (w * h > MAX_SURFACE_PIXELS) throw new Error(`A surface of ${w} × ${h} pixels is larger than the engine can draw.`);
  if (typeof OffscreenCanvas !== "undefined") {
    const canvas = new OffscreenCanvas(w, h);
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error("2d context unavailable on OffscreenCanvas");
    return { canvas, ctx, width: w, height: h };
  }
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("2d context unavailable");
  return { canvas, ctx, width: w, height: h };
}

function engineBlob(surface: Surface, type: string, quality?: number): Promise<Blob | null> {
  const q = type === "image/png" ? undefined : quality;
  const c = surface.canvas;
  if ("convertToBlob" in c) return c.convertToBlob({ type, quality: q }).catch(() => null);
  return new Promise((resolve) => (c as HTMLCanvasElement).toBlob(resolve, type, q));
}

// Whether the engine's own encoder writes WebP (some answer PNG instead).
let engineWebp: boolean | undefined;

async function encodeWebp(surface: Surface, quality: number): Promise<Blob | null> {
  if (engineWebp !== false) {
    const blob = await engineBlob(surface, "image/webp", quality);
    if (blob && blob.type === "image/webp") {
      engineWebp = true;
      return blob;
    }
    engineWebp = false;
  }
  const { default: encode } = await import("@jsquash/webp/encode");
  const pixels = surface.ctx.getImageData(0, 0, surface.width, surface.height);
  const bytes = await encode(pixels, { quality: Math.round(quality * 100) });
  return new Blob([bytes], { type: "image/webp" });
}

export async function surfaceToBlob(surface: Surface, type = "image/png", quality?: number): Promise<Blob> {
  const blob =
    type === "image/webp" ? await encodeWebp(surface, quality ?? 0.82) : await engineBlob(surface, type, quality);
  if (!blob) throw new Error("render failed");
  return blob;
}

/** A blob as a `data:` address of the given type (its own by default). */
export async function blobToDataUrl(blob: Blob, type = blob.type): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return `data:${type};base64,${btoa(text)}`;
}

export async function surfaceToPng(surface: Surface): Promise<Blob> {
  const blob = await engineBlob(surface, "image/png");
  if (!blob) throw new Error("toBlob produced nothing");
  return blob;
}
