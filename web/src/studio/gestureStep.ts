// What a drag on the Studio's canvas does at each pointer step and when it is let go,
// apart from React: the canvas applies the documents and views these give.
import type { Surface } from "../render/surface";
import type { StudioDoc } from "./model/document";
import type { Point } from "./model/layer";
import type { ShapeLayer } from "./model/shape";
import type { TextLayer } from "./model/text";
import { clickShapeSize, shapeDrag, snapMove, snapRotation } from "./editing";
import { bakeTextScale, updateLayer } from "./operations";

export type Gesture =
  | { kind: "pan"; cx: number; cy: number; ox: number; oy: number }
  | { kind: "move"; id: string; start: Point; x: number; y: number }
  | { kind: "scale"; id: string; centre: Point; d0: number; sx: number; sy: number }
  | { kind: "rotate"; id: string; centre: Point; a0: number; rotation: number }
  | { kind: "paint"; id: string; surface: Surface; key: string; target: "paint" | "mask"; last: Point | null }
  | { kind: "shape"; id: string; start: Point };

/** The gestures that change the document by a step of their own; strokes paint instead. */
export type EditGesture = Exclude<Gesture, { kind: "pan" | "paint" }>;

export interface StepInput {
  /** The pointer in the window, for panning. */
  client: Point;
  /** The pointer on the page. */
  page: Point;
  zoom: number;
  alt: boolean;
  shift: boolean;
}

export type Step = { pan: { ox: number; oy: number } } | { doc: StudioDoc } | null;

/** The view's new offset for a pan, or the document after a step of an edit; null when its layer is gone. */
export function gestureStep(g: Exclude<Gesture, { kind: "paint" }>, doc: StudioDoc, input: StepInput): Step {
  if (g.kind === "pan") return { pan: { ox: g.ox + (input.client.x - g.cx), oy: g.oy + (input.client.y - g.cy) } };
  const layer = doc.layers.find((l) => l.id === g.id);
  if (!layer) return null;
  const { page } = input;
  switch (g.kind) {
    case "move": {
      const p = snapMove(g.x + page.x - g.start.x, g.y + page.y - g.start.y, doc.width, doc.height, input.zoom, input.alt);
      return { doc: updateLayer(doc, g.id, { t: { ...layer.t, x: p.x, y: p.y } }) };
    }
    case "scale": {
      const f = Math.max(0.02, Math.hypot(page.x - g.centre.x, page.y - g.centre.y) / g.d0);
      return { doc: updateLayer(doc, g.id, { t: { ...layer.t, scaleX: g.sx * f, scaleY: g.sy * f } }) };
    }
    case "rotate": {
      const a = Math.atan2(page.y - g.centre.y, page.x - g.centre.x);
      const angle = snapRotation(g.rotation + ((a - g.a0) * 180) / Math.PI, input.shift);
      return { doc: updateLayer(doc, g.id, { t: { ...layer.t, rotation: angle } }) };
    }
    case "shape": {
      const s = shapeDrag(g.start, page, (layer as ShapeLayer).shape, input.shift);
      return { doc: updateLayer(doc, g.id, { w: s.w, h: s.h, t: { ...layer.t, x: s.x, y: s.y } }) };
    }
  }
}

/**
 * The document an edit ends with, or undefined to keep it as the last step left it:
 * a shape merely clicked gets a usable size, and a scaled text has its scale baked in.
 */
export function gestureEnd(g: EditGesture, doc: StudioDoc): StudioDoc | undefined {
  const layer = doc.layers.find((l) => l.id === g.id);
  if (g.kind === "shape") {
    const shape = layer as ShapeLayer | undefined;
    if (!shape || Math.abs(shape.w) >= 6 || Math.abs(shape.h) >= 6) return undefined;
    const s = clickShapeSize(shape.shape, doc.width, doc.height);
    return updateLayer(doc, g.id, { w: s.w, h: s.h, t: { ...shape.t, x: g.start.x, y: g.start.y } });
  }
  if (g.kind === "scale" && layer?.kind === "text") return updateLayer(doc, g.id, bakeTextScale(layer as TextLayer));
  return undefined;
}
