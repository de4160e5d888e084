// A drawing layer: strokes over the whole page, kept as one picture.
import type { Fields, LayerBase } from "./layer";
import { textOrNull } from "./layer";

export interface PaintLayer extends LayerBase {
  kind: "paint";
  data: string | null;
}

export function paintFieldsValid(l: Fields): boolean {
  return textOrNull(l.data ?? null);
}

// Masks and drawings are drawn as image addresses: only picture data, or a stroke canvas held in memory.
export function isRasterKey(key: unknown): key is string {
  return typeof key === "string" && (key.startsWith("data:image/") || key.startsWith("live:"));
}

export function isLiveKey(key: unknown): key is string {
  return typeof key === "string" && key.startsWith("live:");
}
