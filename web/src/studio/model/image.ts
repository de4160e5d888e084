// A picture layer: a library meme (still, animated or video) or an empty panel waiting for one.
import type { Fields, LayerBase, Rect } from "./layer";
import { finite, isFields, textOrNull, validRect } from "./layer";

export type PictureKind = "image" | "gif" | "video" | "sticker";

export interface Adjust {
  brightness: number;
  contrast: number;
  saturate: number;
  hue: number;
  blur: number;
  grayscale: number;
  sepia: number;
  invert: number;
  pixelate: number;
}

export const defaultAdjust: Readonly<Adjust> = Object.freeze({
  brightness: 100,
  contrast: 100,
  saturate: 100,
  hue: 0,
  blur: 0,
  grayscale: 0,
  sepia: 0,
  invert: 0,
  pixelate: 0,
});

export interface ImageLayer extends LayerBase {
  kind: "image";
  memeId: string | null;
  path: string | null;
  mediaKind: PictureKind;
  mime: string;
  w: number;
  h: number;
  adjust: Adjust;
  flipX: boolean;
  flipY: boolean;
  mask: string | null;
  frame: Rect | null;
  edge?: string | null;
  /** Set while `w` and `h` are the 512 × 512 stand-in of a meme whose size was not stored. */
  standIn?: StandIn;
}

/** The side of the square that stands in for a picture whose size the library does not have. */
export const STAND_IN = 512;

/**
 * How a picture placed before its size was known was fitted, so that its own size, once
 * known, is fitted the same way: inside a box of page pixels (never above its own size
 * unless `grow`), covering its panel's frame, or, for a remix, making the page too while
 * the page has the stand-in's size still.
 */
export type StandInFit =
  | { kind: "fit"; w: number; h: number; grow: boolean }
  | { kind: "cover" }
  | { kind: "page"; w: number; h: number };

export interface StandIn {
  /** The scale the placement gave; another is the user's, and is kept as a bound. */
  scale: number;
  fit: StandInFit;
}

/** A layer's stand-in, when it has one this version reads. */
export function standInOf(layer: ImageLayer): StandIn | undefined {
  const s: unknown = layer.standIn;
  if (!isFields(s) || !finite(s.scale) || !(s.scale > 0) || !isFields(s.fit)) return undefined;
  const f = s.fit;
  const box = finite(f.w) && finite(f.h) && f.w > 0 && f.h > 0;
  if (f.kind === "cover" || (f.kind === "fit" && box && typeof f.grow === "boolean") || (f.kind === "page" && box))
    return s as unknown as StandIn;
  return undefined;
}

export function imageFieldsValid(l: Fields): boolean {
  const adjust = l.adjust as Fields | null | undefined;
  return (
    finite(l.w) &&
    finite(l.h) &&
    textOrNull(l.path ?? null) &&
    textOrNull(l.mask ?? null) &&
    (l.frame === null || l.frame === undefined || validRect(l.frame)) &&
    (l.edge === undefined || textOrNull(l.edge)) &&
    !!adjust &&
    typeof adjust === "object" &&
    Object.keys(defaultAdjust).every((key) => finite(adjust[key]))
  );
}
