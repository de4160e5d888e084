import { applyEffects, edgeEffects, effectMargin, paintEffects, scaleEffects } from "../render/effects";
import { MAX_SURFACE_PIXELS, createSurface, fitToPixels } from "../render/surface";
import type { Surface } from "../render/surface";
import { applyFilterSteps, blurReach, filterSteps, filterText } from "./adjust";
import type { FilterStep } from "./adjust";
import { ByteLru, pixelBytes } from "./cache";
import type { StudioDoc, StudioLayer } from "./model/document";
import type { ImageLayer } from "./model/image";
import { isRasterKey } from "./model/paint";
import type { PaintLayer } from "./model/paint";
import type { ShapeLayer } from "./model/shape";
import type { TextLayer } from "./model/text";
import type { CaptionSlot } from "../render/template";
import { frameIndexAt, layerMedia, rasterFor } from "./media";
import type { DecodedMedia } from "./media";

/**
 * Paints a caption's words for a page of W × H: a surface and how far its centre lies
 * inside it. The caller hands it in (the page's own caption renderer).
 */
export type PaintText = (
  slot: CaptionSlot,
  text: string,
  W: number,
  H: number,
) => { surface: { canvas: CanvasImageSource }; half: number } | undefined;

export interface PaintOptions {
  text: PaintText;
  scale: number;
  time: number;
  showPanels?: boolean;
  hideSlots?: boolean;
}

type Ctx = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;
type Drawable = CanvasImageSource & { width: number; height: number };

export const MAX_VIEW_SIDE = 8192;

/**
 * The offscreen surface of a view: the page at zoom × device pixels, at most 8192 a side.
 * One scale serves both sides, so a tall page shrinks whole instead of being cut and stretched.
 */
export function viewSurfaceSize(pageWidth: number, pageHeight: number, zoom: number, pixelRatio = 1) {
  const wanted = Math.max(0, zoom * pixelRatio);
  const fit = Math.min(1, MAX_VIEW_SIDE / Math.max(pageWidth * wanted, pageHeight * wanted, 1));
  const scale = wanted * fit;
  const width = Math.min(MAX_VIEW_SIDE, Math.max(1, Math.round(pageWidth * scale)));
  const height = Math.min(MAX_VIEW_SIDE, Math.max(1, Math.round(pageHeight * scale)));
  return { width, height, scale: width / pageWidth };
}

// ---- Text ---------------------------------------------------------------------

type PaintedText = ReturnType<PaintText>;

// Kept per painter, so a test's fake and the page's renderer never answer for each other.
const textSurfaces = new WeakMap<PaintText, Map<string, PaintedText | null>>();

export function textSurface(layer: TextLayer, doc: StudioDoc, paint: PaintText): PaintedText {
  let surfaces = textSurfaces.get(paint);
  if (!surfaces) textSurfaces.set(paint, (surfaces = new Map()));
  const key = [doc.width, doc.height, layer.text, JSON.stringify(layer.style)].join("|");
  const known = surfaces.get(key);
  if (known !== undefined) return known ?? undefined;
  const rendered = paint({ ...layer.style, valign: "middle" }, layer.text, doc.width, doc.height);
  if (surfaces.size > 200) surfaces.clear();
  surfaces.set(key, rendered ?? null);
  return rendered;
}

// ---- Pictures -----------------------------------------------------------------

let scratch: Surface | undefined;

function scratchSurface(width: number, height: number): Surface {
  if (!scratch) scratch = createSurface(width, height);
  const { canvas, ctx } = scratch;
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
    scratch.width = width;
    scratch.height = height;
  }
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalCompositeOperation = "source-over";
  ctx.globalAlpha = 1;
  ctx.filter = "none";
  ctx.imageSmoothingEnabled = true;
  ctx.clearRect(0, 0, width, height);
  return scratch;
}

/** The frame with its pixelation and mask applied; the scratch surface is valid only until its next use. */
export function maskedPicture(layer: ImageLayer, frame: CanvasImageSource): Drawable | CanvasImageSource {
  const mask = isRasterKey(layer.mask) ? rasterFor(layer.mask) : undefined;
  const p = layer.adjust.pixelate;
  if (!mask && !(p > 0)) return frame;
  // Callers draw the result at the layer's size, so a picture past the pixel bound is worked on smaller.
  const { w: W, h: H } = fitToPixels(Math.round(layer.w), Math.round(layer.h));
  const { canvas, ctx } = scratchSurface(W, H);
  if (p > 0) {
    const across = Math.max(4, Math.round(W / (2 + p)));
    const down = Math.max(1, Math.round((across * H) / W));
    ctx.drawImage(frame, 0, 0, across, down);
    ctx.imageSmoothingEnabled = false;
    ctx.globalCompositeOperation = "copy";
    ctx.drawImage(canvas, 0, 0, across, down, 0, 0, W, H);
    ctx.globalCompositeOperation = "source-over";
    ctx.imageSmoothingEnabled = true;
  } else {
    ctx.drawImage(frame, 0, 0, W, H);
  }
  if (mask) {
    ctx.globalCompositeOperation = "destination-in";
    ctx.drawImage(mask, 0, 0, W, H);
    ctx.globalCompositeOperation = "source-over";
  }
  return canvas;
}

interface EdgeSurface {
  canvas: Drawable;
  pad: number;
}

// Keyed by frame index: a moving picture has as many edge surfaces as frames, not one per
// shown millisecond. Bounded by bytes as well as by count.
export const EDGE_BYTES = 128 * 1024 * 1024;
const edgeSurfaces = new ByteLru<EdgeSurface>(EDGE_BYTES);

/**
 * Whether the frames of a moving picture are kept once worked out: only when all of them
 * together take at most a quarter of their cache. A playing animation asks for its frames in
 * a loop, so a cache too small for all of them would drop each just before it is needed again,
 * and every frame would make a new canvas and let go of an old one: memory climbing by
 * megabytes a second until the collector catches up. Frames that are not kept are worked out
 * again on each paint on reused surfaces instead.
 */
export function keepsFrames(bytesPerFrame: number, frames: number, limit: number): boolean {
  return frames <= 1 || bytesPerFrame * frames <= limit / 4;
}

// Surfaces reused by whatever is worked out afresh on every paint, by role and size; what is
// drawn on one is valid only until its next use. A few layers of different sizes may play at
// once; past the bound the least recently used go.
export const WORK_BYTES = 96 * 1024 * 1024;
const workSurfaces = new ByteLru<Surface>(WORK_BYTES);

export function workSurface(role: string, width: number, height: number): Surface {
  const key = `${role}|${width}x${height}`;
  let surface = workSurfaces.get(key);
  if (!surface) {
    surface = createSurface(width, height);
    workSurfaces.set(key, surface, pixelBytes(width, height));
  }
  const { ctx } = surface;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalCompositeOperation = "source-over";
  ctx.globalAlpha = 1;
  ctx.filter = "none";
  ctx.imageSmoothingEnabled = true;
  ctx.clearRect(0, 0, width, height);
  return surface;
}

export function workSurfaceCount(): number {
  return workSurfaces.size;
}

export function edgeCacheKey(layer: ImageLayer, frameIndex: number): string {
  return [layer.path, layer.mask ?? "", layer.edge, layer.adjust.pixelate, frameIndex].join("|");
}

export function edgeSurface(layer: ImageLayer, frame: CanvasImageSource, frameIndex: number, frames = 1): EdgeSurface {
  const key = edgeCacheKey(layer, frameIndex);
  const known = edgeSurfaces.get(key);
  if (known) return known;
  const preset = edgeEffects(layer.edge ?? "none");
  const full = effectMargin(scaleEffects(preset, Math.max(layer.w, 1) / 512));
  // A picture too large for one surface gets its edge at a lower resolution, drawn at the
  // same place and size: shrunk whole, never cut.
  let k = fitToPixels(layer.w + 2 * full, layer.h + 2 * full).scale;
  let effects = scaleEffects(preset, (Math.max(layer.w, 1) / 512) * k);
  let pad = effectMargin(effects);
  let w = Math.max(1, Math.round(layer.w * k));
  let h = Math.max(1, Math.round(layer.h * k));
  // The margin is rounded up in whole pixels, so a shrunk edge may still be a little too large.
  for (let i = 0; i < 3 && (w + 2 * pad) * (h + 2 * pad) > MAX_SURFACE_PIXELS; i++) {
    k *= fitToPixels(w + 2 * pad, h + 2 * pad).scale * 0.99;
    effects = scaleEffects(preset, (Math.max(layer.w, 1) / 512) * k);
    pad = effectMargin(effects);
    w = Math.max(1, Math.round(layer.w * k));
    h = Math.max(1, Math.round(layer.h * k));
  }
  const W = w + 2 * pad;
  const H = h + 2 * pad;
  const keep = keepsFrames(pixelBytes(W, H), frames, EDGE_BYTES);
  const surface = keep ? createSurface(W, H) : workSurface("edge-picture", W, H);
  surface.ctx.drawImage(maskedPicture(layer, frame), pad, pad, w, h);
  const done = keep ? applyEffects(surface, effects) : paintEffects(workSurface("edge", W, H), surface, effects);
  const entry = { canvas: done.canvas, pad: pad / k };
  if (!keep) return entry;
  if (edgeSurfaces.size > 300) edgeSurfaces.clear();
  edgeSurfaces.set(key, entry, pixelBytes(done.width, done.height));
  return entry;
}

// Adjusted pictures, worked out on pixels at about the resolution they are shown.
export const ADJUSTED_BYTES = 128 * 1024 * 1024;
const adjusted = new ByteLru<{ canvas: Drawable; pad: number }>(ADJUSTED_BYTES);

function adjustedPicture(
  source: Drawable | CanvasImageSource,
  width: number,
  height: number,
  steps: FilterStep[],
  key: string,
  resolution: number,
  frames: number,
): { canvas: Drawable; pad: number; scale: number } {
  const f = Math.max(0.05, Math.min(1, resolution, 2048 / Math.max(width, height, 1)));
  const fullKey = `${key}|${filterText(steps)}|${f.toFixed(2)}`;
  const known = adjusted.get(fullKey);
  if (known) return { ...known, scale: f };
  const scaled = steps.map((s) => (s.fn === "blur" ? { ...s, px: s.px * f } : s));
  const pad = blurReach(scaled);
  const w = Math.max(1, Math.round(width * f));
  const h = Math.max(1, Math.round(height * f));
  const keep = keepsFrames(pixelBytes(w + 2 * pad, h + 2 * pad), frames, ADJUSTED_BYTES);
  const surface = keep ? createSurface(w + 2 * pad, h + 2 * pad) : workSurface("adjusted", w + 2 * pad, h + 2 * pad);
  surface.ctx.drawImage(source, pad, pad, w, h);
  const pixels = surface.ctx.getImageData(0, 0, surface.width, surface.height);
  applyFilterSteps(pixels.data, surface.width, surface.height, scaled);
  surface.ctx.putImageData(pixels, 0, 0);
  const entry = { canvas: surface.canvas, pad };
  if (keep) adjusted.set(fullKey, entry, pixelBytes(surface.width, surface.height));
  return { ...entry, scale: f };
}

export function cacheBytes() {
  return { edges: edgeSurfaces.bytes, adjusted: adjusted.bytes };
}

function drawPicture(ctx: Ctx, layer: ImageLayer, m: DecodedMedia, options: PaintOptions): void {
  if (layer.flipX || layer.flipY) ctx.scale(layer.flipX ? -1 : 1, layer.flipY ? -1 : 1);
  const index = frameIndexAt(m, options.time);
  const frame = m.frames[index].image;
  const factor = Math.abs(layer.t.scaleX) * options.scale;
  const steps = filterSteps(layer.adjust, 1);
  const edged = !!layer.edge && layer.edge !== "none";
  let source: Drawable | CanvasImageSource;
  let x = -layer.w / 2;
  let y = -layer.h / 2;
  let w = layer.w;
  let h = layer.h;
  if (edged) {
    const edge = edgeSurface(layer, frame, m.frames.length > 1 ? index : 0, m.frames.length);
    source = edge.canvas;
    x -= edge.pad;
    y -= edge.pad;
    w += 2 * edge.pad;
    h += 2 * edge.pad;
  } else {
    source = maskedPicture(layer, frame);
  }
  if (steps.length === 0) {
    ctx.drawImage(source, x, y, w, h);
    return;
  }
  const key = [edged ? "edge" : "pic", edgeCacheKey(layer, index), layer.w, layer.h].join("|");
  const out = adjustedPicture(source, w, h, steps, key, factor, m.frames.length);
  const pad = out.pad / out.scale;
  ctx.drawImage(out.canvas, x - pad, y - pad, w + 2 * pad, h + 2 * pad);
}

function drawEmptyPanel(ctx: Ctx, layer: ImageLayer, options: PaintOptions): void {
  const f = layer.frame!;
  const s = options.scale || 1;
  ctx.fillStyle = "rgba(125,125,118,.12)";
  ctx.fillRect(f.x, f.y, f.w, f.h);
  ctx.setLineDash([12 / s, 8 / s]);
  ctx.lineWidth = 2 / s;
  ctx.strokeStyle = "rgba(125,125,118,.8)";
  ctx.strokeRect(f.x + 1, f.y + 1, f.w - 2, f.h - 2);
  ctx.setLineDash([]);
  ctx.font = `600 ${Math.max(14, f.w / 18)}px "DM Sans"`;
  ctx.fillStyle = "rgba(125,125,118,.95)";
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillText("Drop a meme here", f.x + f.w / 2, f.y + f.h / 2);
}

type PathTarget = Pick<Ctx, "beginPath" | "moveTo" | "lineTo" | "ellipse" | "roundRect" | "rect">;

export function shapePath(ctx: PathTarget, layer: ShapeLayer): boolean {
  const { w, h } = layer;
  const aw = Math.abs(w);
  const ah = Math.abs(h);
  ctx.beginPath();
  switch (layer.shape) {
    case "rect": {
      const r = Math.max(0, Math.min(layer.radius || 0, aw / 2, ah / 2));
      if (r > 0) ctx.roundRect(-aw / 2, -ah / 2, aw, ah, r);
      else ctx.rect(-aw / 2, -ah / 2, aw, ah);
      return true;
    }
    case "ellipse":
      ctx.ellipse(0, 0, aw / 2, ah / 2, 0, 0, Math.PI * 2);
      return true;
    case "line":
    case "arrow": {
      ctx.moveTo(-w / 2, -h / 2);
      ctx.lineTo(w / 2, h / 2);
      if (layer.shape === "arrow") {
        const length = Math.min(0.35 * Math.hypot(w, h), Math.max(4 * layer.strokeWidth, 24));
        const a = Math.atan2(h, w);
        for (const turn of [a - 0.45, a + 0.45]) {
          ctx.moveTo(w / 2, h / 2);
          ctx.lineTo(w / 2 - length * Math.cos(turn), h / 2 - length * Math.sin(turn));
        }
      }
      return true;
    }
    default:
      return false;
  }
}

function drawShape(ctx: Ctx, layer: ShapeLayer): void {
  if (!shapePath(ctx, layer)) return;
  const open = layer.shape === "line" || layer.shape === "arrow";
  if (layer.fill && !open) {
    ctx.fillStyle = layer.fill;
    ctx.fill();
  }
  if (layer.stroke && layer.strokeWidth > 0) {
    ctx.strokeStyle = layer.stroke;
    ctx.lineWidth = layer.strokeWidth / Math.max(0.01, Math.abs(layer.t.scaleX));
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    ctx.stroke();
  }
}

function drawPaint(ctx: Ctx, layer: PaintLayer, doc: StudioDoc): void {
  const data = rasterFor(layer.data);
  if (data) ctx.drawImage(data, -doc.width / 2, -doc.height / 2, doc.width, doc.height);
}

export function drawLayer(ctx: Ctx, layer: StudioLayer, doc: StudioDoc, options: PaintOptions): void {
  ctx.save();
  try {
    ctx.globalAlpha = typeof layer.opacity === "number" ? Math.max(0, Math.min(1, layer.opacity)) : 1;
    ctx.globalCompositeOperation = (layer.blend || "source-over") as GlobalCompositeOperation;
    if (layer.kind === "image" && layer.frame) {
      const f = layer.frame;
      ctx.beginPath();
      ctx.rect(f.x, f.y, f.w, f.h);
      ctx.clip();
      if (!layer.path) {
        if (options.showPanels) drawEmptyPanel(ctx, layer, options);
        return;
      }
    }
    const t = layer.t;
    ctx.translate(t.x, t.y);
    ctx.rotate((t.rotation * Math.PI) / 180);
    ctx.scale(t.scaleX, t.scaleY);
    switch (layer.kind) {
      case "image": {
        const m = layerMedia(layer);
        if (m) drawPicture(ctx, layer, m, options);
        break;
      }
      case "text": {
        if (options.hideSlots && layer.slot) break;
        const rendered = textSurface(layer, doc, options.text);
        if (rendered) ctx.drawImage(rendered.surface.canvas, -rendered.half, -rendered.half);
        break;
      }
      case "shape":
        drawShape(ctx, layer);
        break;
      case "paint":
        drawPaint(ctx, layer, doc);
        break;
    }
  } catch (failure) {
    // One unreadable layer must not keep the rest of the page from painting.
    console.warn("layer not painted", layer.id, failure);
  } finally {
    ctx.restore();
  }
}

export function renderStudioDoc(ctx: Ctx, doc: StudioDoc, options: PaintOptions): void {
  ctx.save();
  ctx.setTransform(options.scale, 0, 0, options.scale, 0, 0);
  ctx.clearRect(0, 0, doc.width, doc.height);
  if (typeof doc.background === "string" && doc.background) {
    ctx.fillStyle = doc.background;
    ctx.fillRect(0, 0, doc.width, doc.height);
  }
  for (const layer of doc.layers) {
    if (layer.visible !== false) drawLayer(ctx, layer, doc, options);
  }
  ctx.restore();
}
