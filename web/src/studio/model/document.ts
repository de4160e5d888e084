// The Studio's document: a page and its layers, bottom first, as plain data.
import type { Meme } from "../../bridge/types";
import { imageFieldsValid } from "./image";
import type { ImageLayer } from "./image";
import { hasLayerBase, isFields } from "./layer";
import { paintFieldsValid } from "./paint";
import type { PaintLayer } from "./paint";
import { shapeFieldsValid } from "./shape";
import type { ShapeLayer } from "./shape";
import { textFieldsValid } from "./text";
import type { TextLayer } from "./text";

export type StudioLayer = ImageLayer | TextLayer | ShapeLayer | PaintLayer;

/**
 * A stored layer this version cannot read, with its index in the stored list. It is never
 * drawn, hit or exported, only written back in its place when the document is stored.
 */
export interface UnreadLayer {
  at: number;
  value: unknown;
}

/** Where a document keeps its unread layers: a symbol, so no stored field can clash with it. */
export const unreadLayers: unique symbol = Symbol("unread layers");

export interface StudioDoc {
  version: 1;
  id: string;
  name: string;
  width: number;
  height: number;
  background: string | null;
  layers: StudioLayer[];
  crunch: number;
  /** Kept through every edit, since edits spread the document they change. */
  [unreadLayers]?: readonly UnreadLayer[];
}

export type MemeSource = Pick<Meme, "id" | "path" | "kind" | "mime" | "width" | "height" | "title" | "slug" | "template">;

/** Whether a value read from outside is a layer this version can paint, measure and edit. */
export function isStudioLayer(value: unknown): value is StudioLayer {
  if (!isFields(value) || !hasLayerBase(value)) return false;
  switch (value.kind) {
    case "image":
      return imageFieldsValid(value);
    case "text":
      return textFieldsValid(value);
    case "shape":
      return shapeFieldsValid(value);
    case "paint":
      return paintFieldsValid(value);
    default:
      return false;
  }
}
