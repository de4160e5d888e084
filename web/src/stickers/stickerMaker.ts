import type { Meme } from "../bridge/types";
import {
  applyEffects,
  applyMask,
  cropToContent,
  cutOutBackground,
  edgeEffects,
  effectMargin,
  fullMask,
  hasTransparency,
  paintMaskDisc,
  surfaceToBlob,
  type KeepMask,
  type Pixels,
} from "../render/effects";
import { createSurface } from "../render/surface";
import type { IngestOptions } from "../bridge/backend";

export const stickerEdges = ["die-cut", "thick white", "ink", "yellow pop", "none"] as const;
export type StickerEdge = (typeof stickerEdges)[number];

export const NOTHING_LEFT = "Nothing left to keep — bring some of the picture back with the brush.";
export const UNDO_LIMIT = 21;
export const WORKING_SIDE = 900;
export const PREVIEW_FLOOR = 46;

export function workingSize(width: number, height: number): { w: number; h: number } {
  const s = Math.min(1, WORKING_SIDE / Math.max(width, height));
  return { w: Math.max(1, Math.round(width * s)), h: Math.max(1, Math.round(height * s)) };
}

/** The mask a picture opens with: all kept when it already has a transparent background. */
export function firstMask(picture: Pixels): KeepMask {
  return hasTransparency(picture) ? fullMask(picture.width, picture.height) : cutOutBackground(picture, 32);
}

/** The undo list after adding a mask: the newest 20 kept, the new one after them. */
export function pushUndo(list: readonly KeepMask[], mask: KeepMask): KeepMask[] {
  return [...list.slice(-(UNDO_LIMIT - 1)), mask];
}

export interface Dab {
  clientX: number;
  clientY: number;
}

export interface ShownRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** A copy of the mask with one brush dab; the brush keeps its size on screen. */
export function dab(
  mask: KeepMask,
  width: number,
  height: number,
  at: Dab,
  shown: ShownRect,
  brush: number,
  keep: boolean,
): KeepMask {
  if (!(shown.width > 0) || !(shown.height > 0)) return mask;
  const x = ((at.clientX - shown.left) / shown.width) * width;
  const y = ((at.clientY - shown.top) / shown.height) * height;
  const radius = brush * (width / shown.width);
  const next = mask.slice();
  paintMaskDisc(next, width, height, x, y, radius, keep);
  return next;
}

/** The finished sticker: the cut with a soft edge, cropped, with the edge painted around it. */
export async function stickerPng(picture: Pixels, mask: KeepMask, edge: string): Promise<Blob> {
  const cut = cropToContent(applyMask(picture, mask, 1.2, 0), 2);
  if (!cut) throw new Error(NOTHING_LEFT);
  const effects = edgeEffects(edge);
  const margin = effectMargin(effects);
  const surface = createSurface(cut.width + 2 * margin, cut.height + 2 * margin);
  surface.ctx.putImageData(new ImageData(cut.data, cut.width, cut.height), margin, margin);
  return surfaceToBlob(applyEffects(surface, effects), "image/png");
}

export function stickerIngestOptions(meme: Pick<Meme, "title" | "tags" | "binders">): IngestOptions {
  return {
    title: meme.title ? `${meme.title} (sticker)` : undefined,
    kind: "sticker",
    tags: meme.tags,
    binderId: meme.binders.length === 1 ? meme.binders[0] : undefined,
  };
}
