// A shape layer: a box, a circle, a line or an arrow.
import type { Fields, LayerBase } from "./layer";
import { finite, textOrNull } from "./layer";

export type ShapeKind = "rect" | "ellipse" | "line" | "arrow";

export interface ShapeLayer extends LayerBase {
  kind: "shape";
  shape: ShapeKind;
  w: number;
  h: number;
  fill: string | null;
  stroke: string | null;
  strokeWidth: number;
  radius: number;
}

export function shapeFieldsValid(l: Fields): boolean {
  return (
    typeof l.shape === "string" &&
    finite(l.w) &&
    finite(l.h) &&
    finite(l.strokeWidth) &&
    textOrNull(l.fill ?? null) &&
    textOrNull(l.stroke ?? null)
  );
}
