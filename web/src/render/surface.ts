export interface Surface {
  canvas: OffscreenCanvas | HTMLCanvasElement;
  ctx: OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D;
  width: number;
  height: number;
}

/** No surface is ever larger than this a side, whatever a template asks for. */
export const MAX_SURFACE_SIDE = 4096;

function side(n: number): number {
  if (!Number.isFinite(n)) return 1;
  return Math.min(MAX_SURFACE_SIDE, Math.max(1, Math.ceil(n)));
}

export function createSurface(width: number, height: number): Surface {
  const w = side(width);
  const h = side(height);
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

export async function surfaceToPng(surface: Surface): Promise<Blob> {
  const blob = await engineBlob(surface, "image/png");
  if (!blob) throw new Error("toBlob produced nothing");
  return blob;
}
