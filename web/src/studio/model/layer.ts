// What every layer kind shares: where it sits, how it blends, and the checks a stored
// layer's common fields pass before its kind's own.

export interface LayerTransform {
  x: number;
  y: number;
  scaleX: number;
  scaleY: number;
  rotation: number;
}

export type BlendMode =
  | "source-over"
  | "multiply"
  | "screen"
  | "overlay"
  | "darken"
  | "lighten"
  | "color-dodge"
  | "color-burn"
  | "difference"
  | "exclusion"
  | "hue"
  | "color"
  | "luminosity";

export const blendModes: readonly BlendMode[] = [
  "source-over",
  "multiply",
  "screen",
  "overlay",
  "darken",
  "lighten",
  "color-dodge",
  "color-burn",
  "difference",
  "exclusion",
  "hue",
  "color",
  "luminosity",
];

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  w: number;
  h: number;
}

export interface LayerBase {
  id: string;
  name: string;
  visible: boolean;
  locked: boolean;
  opacity: number;
  blend: BlendMode;
  t: LayerTransform;
}

/** A stored value's fields, to be checked one by one. */
export type Fields = Record<string, unknown>;

export const isFields = (v: unknown): v is Fields => !!v && typeof v === "object";
export const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
export const textOrNull = (v: unknown) => v === null || typeof v === "string";

function validTransform(t: unknown): t is LayerTransform {
  if (!isFields(t)) return false;
  return finite(t.x) && finite(t.y) && finite(t.scaleX) && finite(t.scaleY) && finite(t.rotation);
}

export function validRect(f: unknown): f is Rect {
  if (!isFields(f)) return false;
  return finite(f.x) && finite(f.y) && finite(f.w) && finite(f.h);
}

/** The fields every kind needs before it can be placed on the page. */
export function hasLayerBase(l: Fields): boolean {
  if (typeof l.id !== "string" || !validTransform(l.t)) return false;
  if (l.opacity !== undefined && !finite(l.opacity)) return false;
  return l.blend === undefined || typeof l.blend === "string";
}
