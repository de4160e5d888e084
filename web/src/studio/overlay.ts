// What the Studio's canvas paints around and over the rendered page: the see-through
// checkers under it, its border, the selected layer's box, frame and handles, and the
// brush's ring. All in viewport pixels.
import type { StudioDoc, StudioLayer } from "./model/document";
import { layerCorners } from "./model/geometry";
import type { Point } from "./model/layer";
import { rotationKnob, type ToolId, type View } from "./editing";

type OverlayContext = Pick<
  CanvasRenderingContext2D,
  | "save"
  | "restore"
  | "beginPath"
  | "closePath"
  | "moveTo"
  | "lineTo"
  | "arc"
  | "rect"
  | "clip"
  | "translate"
  | "fill"
  | "stroke"
  | "fillRect"
  | "strokeRect"
  | "setLineDash"
  | "fillStyle"
  | "strokeStyle"
  | "lineWidth"
  | "shadowColor"
  | "shadowBlur"
>;

/** A layer's corners on the viewport, clockwise from the top left. */
export function screenCorners(layer: StudioLayer, doc: StudioDoc, view: View): Point[] {
  return layerCorners(layer, doc).map((p) => ({ x: view.ox + p.x * view.zoom, y: view.oy + p.y * view.zoom }));
}

let checkerTile: HTMLCanvasElement | null = null;

export function checkerPattern(ctx: CanvasRenderingContext2D): CanvasPattern | null {
  if (!checkerTile) {
    const tile = document.createElement("canvas");
    tile.width = 20;
    tile.height = 20;
    const t = tile.getContext("2d");
    if (!t) return null;
    t.fillStyle = "#f8f7f1";
    t.fillRect(0, 0, 20, 20);
    t.fillStyle = "#e9e8e0";
    t.fillRect(10, 0, 10, 10);
    t.fillRect(0, 10, 10, 10);
    checkerTile = tile;
  }
  return ctx.createPattern(checkerTile, "repeat");
}

/** The checkers under the page, so what is see-through shows as such. */
export function paintBackdrop(ctx: OverlayContext, view: View, doc: StudioDoc, checker: CanvasPattern | null) {
  const pw = doc.width * view.zoom;
  const ph = doc.height * view.zoom;
  ctx.save();
  ctx.beginPath();
  ctx.rect(view.ox, view.oy, pw, ph);
  ctx.clip();
  // One tiled fill instead of a rectangle per square: every pointer move paints again.
  if (checker) {
    ctx.translate(view.ox, view.oy);
    ctx.fillStyle = checker;
    ctx.fillRect(0, 0, pw, ph);
  }
  ctx.restore();
}

export interface OverlayInput {
  doc: StudioDoc;
  view: View;
  selected: string | null;
  tool: ToolId;
  brushSize: number;
  /** The pointer on the viewport, while it is over the canvas. */
  pointer: Point | null;
}

function paintSelection(ctx: OverlayContext, layer: StudioLayer, doc: StudioDoc, view: View) {
  const corners = screenCorners(layer, doc, view);
  ctx.save();
  ctx.shadowColor = "rgba(0,0,0,.5)";
  ctx.shadowBlur = 3;
  ctx.strokeStyle = "#ffec4f";
  ctx.lineWidth = 2;
  ctx.beginPath();
  corners.forEach((p, i) => (i ? ctx.lineTo(p.x, p.y) : ctx.moveTo(p.x, p.y)));
  ctx.closePath();
  ctx.stroke();
  if (layer.kind === "image" && layer.frame) {
    const f = layer.frame;
    ctx.setLineDash([6, 4]);
    ctx.strokeStyle = "#4f9dff";
    ctx.strokeRect(view.ox + f.x * view.zoom, view.oy + f.y * view.zoom, f.w * view.zoom, f.h * view.zoom);
    ctx.setLineDash([]);
  }
  if (!layer.locked) {
    ctx.shadowColor = "transparent";
    ctx.shadowBlur = 0;
    const top = { x: (corners[0].x + corners[1].x) / 2, y: (corners[0].y + corners[1].y) / 2 };
    const knob = rotationKnob(corners);
    ctx.strokeStyle = "#ffec4f";
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.moveTo(top.x, top.y);
    ctx.lineTo(knob.x, knob.y);
    ctx.stroke();
    for (const p of corners) {
      ctx.fillStyle = "#ffffff";
      ctx.strokeStyle = "#363633";
      ctx.fillRect(p.x - 4.5, p.y - 4.5, 9, 9);
      ctx.strokeRect(p.x - 4.5, p.y - 4.5, 9, 9);
    }
    ctx.beginPath();
    ctx.arc(knob.x, knob.y, 6, 0, Math.PI * 2);
    ctx.fillStyle = "#ffec4f";
    ctx.fill();
    ctx.strokeStyle = "#363633";
    ctx.stroke();
  }
  ctx.restore();
}

/** The page's border, the selection (a drawing has none: it covers the page) and the brush's ring. */
export function paintOverlay(ctx: OverlayContext, input: OverlayInput) {
  const { doc, view, selected, tool, pointer } = input;
  ctx.lineWidth = 1;
  ctx.strokeStyle = "rgba(54,54,51,.35)";
  ctx.strokeRect(view.ox - 0.5, view.oy - 0.5, doc.width * view.zoom + 1, doc.height * view.zoom + 1);
  const layer = selected ? doc.layers.find((l) => l.id === selected) : undefined;
  if (layer && layer.visible && layer.kind !== "paint") paintSelection(ctx, layer, doc, view);
  if ((tool === "brush" || tool === "eraser") && pointer) {
    const r = Math.max(2, (input.brushSize / 2) * view.zoom);
    ctx.save();
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.arc(pointer.x, pointer.y, r, 0, Math.PI * 2);
    ctx.strokeStyle = "rgba(0,0,0,.6)";
    ctx.stroke();
    ctx.setLineDash([3, 3]);
    ctx.strokeStyle = "rgba(255,255,255,.8)";
    ctx.stroke();
    ctx.restore();
  }
}
