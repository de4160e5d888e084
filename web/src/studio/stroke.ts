// The stroke engine of the brush and the eraser: where a pointer on the page lands on the
// surface a stroke paints (a drawing's page-sized one, or a picture's mask), and what each
// step of the stroke paints there.
import { blobToDataUrl, surfaceToBlob } from "../render/surface";
import type { Surface } from "../render/surface";
import type { StudioDoc } from "./model/document";
import { pageToLayer } from "./model/geometry";
import type { ImageLayer } from "./model/image";
import type { Point } from "./model/layer";
import type { PaintLayer } from "./model/paint";
import type { Brush } from "./editing";

export type StrokeTarget = "paint" | "mask";

/** The layer field a stroke writes its picture to. */
export const strokeField = (target: StrokeTarget) => (target === "paint" ? "data" : "mask");

/** The surface a stroke paints on: the page for a drawing, the picture's own pixels for a mask. */
export function strokeSurfaceSize(layer: PaintLayer | ImageLayer, target: StrokeTarget, doc: StudioDoc) {
  return target === "paint"
    ? { width: doc.width, height: doc.height }
    : { width: Math.round((layer as ImageLayer).w), height: Math.round((layer as ImageLayer).h) };
}

/** The picture a stroke starts from: the drawing or mask so far. */
export function strokeSource(layer: PaintLayer | ImageLayer, target: StrokeTarget): string | null {
  return target === "paint" ? (layer as PaintLayer).data : (layer as ImageLayer).mask;
}

/** Readies a stroke's surface: what was there before, or for a new mask everything kept (white). */
export function prepareStrokeSurface(surface: Surface, existing: CanvasImageSource | undefined, target: StrokeTarget) {
  if (existing) surface.ctx.drawImage(existing, 0, 0, surface.width, surface.height);
  else if (target === "mask") {
    surface.ctx.fillStyle = "#ffffff";
    surface.ctx.fillRect(0, 0, surface.width, surface.height);
  }
}

/** A point on the page in the stroke surface's pixels, following the layer's transform and mirroring. */
export function strokePoint(layer: PaintLayer | ImageLayer, target: StrokeTarget, doc: StudioDoc, page: Point): Point {
  const local = pageToLayer(layer.t, page.x, page.y);
  if (target === "paint") return { x: local.x + doc.width / 2, y: local.y + doc.height / 2 };
  const pic = layer as ImageLayer;
  return { x: (pic.flipX ? -local.x : local.x) + pic.w / 2, y: (pic.flipY ? -local.y : local.y) + pic.h / 2 };
}

type StrokeContext = Pick<
  CanvasRenderingContext2D,
  | "save"
  | "restore"
  | "beginPath"
  | "moveTo"
  | "lineTo"
  | "stroke"
  | "lineCap"
  | "lineJoin"
  | "lineWidth"
  | "globalCompositeOperation"
  | "globalAlpha"
  | "strokeStyle"
>;

/**
 * One step of a stroke: a round line from the last point, or a dot for the first. The
 * brush's size is in page pixels, so it is divided by the layer's scale; the eraser cuts.
 */
export function paintStrokeStep(
  ctx: StrokeContext,
  brush: Brush,
  eraser: boolean,
  layerScale: number,
  last: Point | null,
  p: Point,
) {
  ctx.save();
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  ctx.lineWidth = brush.size / Math.abs(layerScale || 1);
  ctx.globalCompositeOperation = eraser ? "destination-out" : "source-over";
  ctx.globalAlpha = eraser ? 1 : brush.opacity;
  ctx.strokeStyle = eraser ? "#000000" : brush.color;
  const from = last ?? p;
  const to = last ? p : { x: p.x + 0.01, y: p.y };
  ctx.beginPath();
  ctx.moveTo(from.x, from.y);
  ctx.lineTo(to.x, to.y);
  ctx.stroke();
  ctx.restore();
}

/** A finished stroke's surface as the PNG address the layer keeps. */
export async function surfaceDataUrl(surface: Surface): Promise<string> {
  return blobToDataUrl(await surfaceToBlob(surface, "image/png"), "image/png");
}
