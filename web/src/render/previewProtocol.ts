// What the page and the preview worker say to each other.
import type { CaptionTemplate, Words } from "./template";

export interface FaceRule {
  family: string;
  source: string;
  weight: string;
  style: string;
  unicodeRange: string;
}

export type ToWorker =
  | { kind: "fonts"; faces: FaceRule[] }
  | { kind: "poster"; id: number; bitmap: ImageBitmap }
  | { kind: "forget"; id: number }
  | {
      kind: "draw";
      seq: number;
      posterId: number;
      poster: { width: number; height: number };
      template: CaptionTemplate;
      words: Words;
      boxWidth: number;
      boxHeight: number;
      dpr: number;
    };

export type ToPage = { kind: "drawn"; seq: number; bitmap: ImageBitmap } | { kind: "failed"; seq: number; message: string };
