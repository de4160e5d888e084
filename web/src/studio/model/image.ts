// A picture layer: a library meme (still, animated or video) or an empty panel waiting for one.
import type { Fields, LayerBase, Rect } from "./layer";
import { finite, textOrNull, validRect } from "./layer";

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
