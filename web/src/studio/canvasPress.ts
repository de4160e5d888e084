// What a press on the Studio's canvas does, apart from React: given the document, the
// selection and the tool, which gesture starts and which layer is added or selected.
import type { StudioDoc } from "./model/document";
import { hitTestLayer } from "./model/geometry";
import type { ImageLayer } from "./model/image";
import type { Point } from "./model/layer";
import { drawingLayer, shapeLayer, textLayer } from "./model/make";
import type { PaintLayer } from "./model/paint";
import type { ShapeLayer } from "./model/shape";
import type { TextLayer } from "./model/text";
import { rotationKnob, type Brush, type ToolId, type View } from "./editing";
import type { Gesture } from "./gestureStep";
import { screenCorners } from "./overlay";
import type { StrokeTarget } from "./stroke";

export interface PressInput {
  doc: StudioDoc;
  selected: string | null;
  tool: ToolId;
  brush: Brush;
  /** The space bar held: any tool pans. */
  space: boolean;
  button: number;
  client: Point;
  /** The press on the viewport, where the handles are. */
  viewport: Point;
  page: Point;
  view: View;
}

export type Press =
  | { kind: "none" }
  | { kind: "pan"; gesture: Extract<Gesture, { kind: "pan" }> }
  /** A stroke on a layer; `add` when the layer is a new drawing put above `add.above`. */
  | { kind: "stroke"; layer: PaintLayer | ImageLayer; target: StrokeTarget; add: { above: string | null } | null }
  | { kind: "text"; layer: TextLayer }
  | { kind: "shape"; layer: ShapeLayer; start: Point }
  | { kind: "handle"; gesture: Extract<Gesture, { kind: "rotate" | "scale" }> }
  /** Whatever is under the press is selected (or nothing), and dragged when it is something. */
  | { kind: "select"; id: string | null; gesture: Extract<Gesture, { kind: "move" }> | null };

/** Within this many viewport pixels of its knob a press rotates, of a corner it scales. */
const KNOB_REACH = 11;
const CORNER_REACH = 9;

export function canvasPress(input: PressInput): Press {
  const { doc, tool, page, view } = input;
  if (input.button === 1 || tool === "hand" || input.space) {
    return { kind: "pan", gesture: { kind: "pan", cx: input.client.x, cy: input.client.y, ox: view.ox, oy: view.oy } };
  }
  if (input.button !== 0) return { kind: "none" };
  const sel = input.selected ? doc.layers.find((l) => l.id === input.selected) : undefined;
  if (tool === "brush" || tool === "eraser") {
    if (tool === "eraser" && sel?.kind === "image" && sel.path) return { kind: "stroke", layer: sel, target: "mask", add: null };
    if (sel?.kind === "paint") return { kind: "stroke", layer: sel, target: "paint", add: null };
    if (tool === "brush") return { kind: "stroke", layer: drawingLayer(doc), target: "paint", add: { above: sel ? sel.id : null } };
    return { kind: "none" };
  }
  if (tool === "text") {
    return { kind: "text", layer: textLayer(doc, "classic", "Your text here", page, { size: 0.065, w: 0.5 }) };
  }
  if (tool === "shape") {
    const base = shapeLayer(doc, input.brush.shape, { x: page.x, y: page.y, w: 1, h: 1 }, input.brush.color);
    return { kind: "shape", layer: { ...base, w: 1, h: 1, t: { ...base.t, x: page.x, y: page.y } }, start: page };
  }
  if (tool === "move" && sel && !sel.locked && sel.kind !== "paint") {
    const v = input.viewport;
    const corners = screenCorners(sel, doc, view);
    const knob = rotationKnob(corners);
    const centre = { x: sel.t.x, y: sel.t.y };
    if (Math.hypot(v.x - knob.x, v.y - knob.y) <= KNOB_REACH) {
      const a0 = Math.atan2(page.y - centre.y, page.x - centre.x);
      return { kind: "handle", gesture: { kind: "rotate", id: sel.id, centre, a0, rotation: sel.t.rotation } };
    }
    if (corners.some((c) => Math.abs(c.x - v.x) <= CORNER_REACH && Math.abs(c.y - v.y) <= CORNER_REACH)) {
      const d0 = Math.max(1, Math.hypot(page.x - centre.x, page.y - centre.y));
      return { kind: "handle", gesture: { kind: "scale", id: sel.id, centre, d0, sx: sel.t.scaleX, sy: sel.t.scaleY } };
    }
  }
  const hit = hitTestLayer(doc, page.x, page.y);
  return {
    kind: "select",
    id: hit ? hit.id : null,
    gesture: hit ? { kind: "move", id: hit.id, start: page, x: hit.t.x, y: hit.t.y } : null,
  };
}

/** The pointer over the page for a tool; a pan (the hand, or space held) grabs. */
export function canvasCursor(tool: ToolId, panning: boolean): string {
  return panning || tool === "hand"
    ? "grab"
    : tool === "text"
      ? "text"
      : tool === "brush" || tool === "eraser"
        ? "none"
        : tool === "shape"
          ? "crosshair"
          : "default";
}
