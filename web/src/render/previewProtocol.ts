// What the page and the preview worker say to each other, and how a poster travels between them.
import type { CaptionTemplate, Words } from "./template";

export interface FaceRule {
  family: string;
  source: string;
  weight: string;
  style: string;
  unicodeRange: string;
}

export interface Size {
  width: number;
  height: number;
}

/** Where a preview's picture lies: `width` × `height` device pixels, `top` down (under the caption bar). */
export interface PictureRect extends Size {
  top: number;
}

export type ToWorker =
  | { kind: "fonts"; faces: FaceRule[] }
  /** `at`: where the page drew the poster on the bitmap (see posterAt); null when it is the whole poster. */
  | { kind: "poster"; id: number; bitmap: ImageBitmap; at: PictureRect | null }
  | { kind: "forget"; id: number }
  | {
      kind: "draw";
      seq: number;
      posterId: number;
      /** The poster's own size; its bitmap may be smaller (see posterAt). */
      poster: Size;
      template: CaptionTemplate;
      words: Words;
      boxWidth: number;
      boxHeight: number;
      dpr: number;
    };

export type ToPage =
  | { kind: "drawn"; seq: number; bitmap: ImageBitmap }
  | { kind: "failed"; seq: number; message: string }
  /** The poster's bitmap is not the one this preview needs: it wants one for a picture at `picture`. */
  | { kind: "resize"; seq: number; picture: PictureRect }
  /** A message from the page could not be read: which drawing it was is not known. */
  | { kind: "lost"; message: string };

/**
 * How a poster goes to the worker for a preview whose picture lies at `picture`. One larger
 * than the picture is scaled by the page, drawn in the picture's place on a bitmap as tall
 * as the preview down to the picture's bottom, just as the page's own preview draws it (the
 * scaling depends on the place): the worker copies those pixels as they are. One no larger
 * goes whole (null), and the worker enlarges it as the page does.
 */
export function posterAt(poster: Size, picture: PictureRect): PictureRect | null {
  if (poster.width <= picture.width && poster.height <= picture.height) return null;
  return { width: picture.width, height: picture.height, top: picture.top };
}

export function samePlace(a: PictureRect | null, b: PictureRect | null): boolean {
  return a === b || (!!a && !!b && a.width === b.width && a.height === b.height && a.top === b.top);
}
