import type { Meme } from "../bridge/types";
import type { Effect } from "./effects";
import type { PosterSource } from "./media";
import { captionBarHeight, layoutTemplate, paintTemplate, type PaintedParts, type TemplateLayout } from "./captionPaint";
import {
  parseTemplate,
  stickerCaptionTemplate,
  topBottomTemplate,
  type CaptionSlot,
  type CaptionTemplate,
  type SlotStyle,
  type Words,
} from "./template";

// Where the system lacks a face, drawing falls back (see withFallbacks):
// Impact to the embedded Anton, Arial and Courier New to Liberation, Comic
// Sans to Comic Neue, Georgia to the system serif.
export const fontChoices: readonly { value: string; label: string }[] = [
  { value: "Impact, Anton, 'Arial Black', sans-serif", label: "Impact" },
  { value: "Anton, Impact, sans-serif", label: "Anton" },
  { value: "Arial, Helvetica, sans-serif", label: "Arial" },
  { value: "Poppins, 'DM Sans', sans-serif", label: "Poppins" },
  { value: "'DM Sans', sans-serif", label: "DM Sans" },
  { value: "'Comic Sans MS', 'Comic Neue', cursive", label: "Comic Sans" },
  { value: "Georgia, serif", label: "Georgia" },
  { value: "'Courier New', monospace", label: "Courier" },
];

export const colorSwatches: readonly string[] = [
  "#ffffff",
  "#000000",
  "#363633",
  "#ffec4f",
  "#ff5a5f",
  "#4f9dff",
  "#3dbf7a",
  "#ffff66",
  "#ffc2d1",
  "#b8dcff",
  "#c6f2d9",
  "#dcd0ff",
];

export const styleNames: Readonly<Record<SlotStyle, string>> = {
  classic: "Classic",
  subtitle: "Subtitle",
  bubble: "Speech bubble",
  sticker: "Sticker caption",
  plain: "Plain text",
};

export function defaultTemplateFor(meme: Pick<Meme, "kind">): CaptionTemplate {
  return meme.kind === "sticker" ? stickerCaptionTemplate() : topBottomTemplate();
}

export function templateOf(meme: Pick<Meme, "template">): CaptionTemplate | undefined {
  return parseTemplate(meme.template);
}

export function outlineOf(slot: Pick<CaptionSlot, "effects">): Extract<Effect, { kind: "outline" }> | undefined {
  return (slot.effects ?? []).find((e): e is Extract<Effect, { kind: "outline" }> => e.kind === "outline");
}

/**
 * The CSS size of a preview's picture: it and the caption bar above it (`barHeight` of a
 * width, in CSS pixels) fit the box together, at most 900 and at least 120 wide.
 */
export function previewSize(
  posterWidth: number,
  posterHeight: number,
  boxWidth: number,
  boxHeight: number,
  barHeight: (width: number) => number = () => 0,
) {
  const frame = (width: number) => Math.round((posterHeight * width) / posterWidth);
  const scale = Math.min(boxWidth / posterWidth, boxHeight / posterHeight, 900 / posterWidth);
  const widest = Math.max(120, Math.round(posterWidth * scale));
  const fits = (width: number) => frame(width) + barHeight(width) <= boxHeight;
  // The bar grows with the width, about in proportion but in whole lines: shrink by the
  // overshoot until both fit (two rounds, in practice), then take back the pixels the
  // rounding down gave away.
  let width = widest;
  for (let round = 0; round < 8 && width > 120 && !fits(width); round++) {
    const total = frame(width) + barHeight(width);
    width = Math.max(120, Math.min(width - 1, Math.floor((width * boxHeight) / total)));
  }
  if (width < widest && fits(width)) while (width < widest && fits(width + 1)) width++;
  return { width, height: frame(width) };
}

/** A preview's layout in device pixels, its picture and caption bar fitted to the box together. */
export function previewLayout(
  poster: { width: number; height: number },
  template: CaptionTemplate,
  words: Words,
  boxWidth: number,
  boxHeight: number,
  dpr: number,
  parts?: PaintedParts,
): TemplateLayout {
  const bar = template.caption;
  const barWords = words.caption ?? "";
  const css = previewSize(poster.width, poster.height, boxWidth, boxHeight, (width) =>
    bar ? captionBarHeight(bar, barWords, width * dpr) / dpr : 0,
  );
  return layoutTemplate(template, words, css.width * dpr, css.height * dpr, parts);
}

export function drawTemplatePreview(
  canvas: HTMLCanvasElement,
  poster: PosterSource,
  template: CaptionTemplate,
  words: Words,
  boxWidth: number,
  boxHeight: number,
): { overlay: TemplateLayout; dpr: number } {
  const dpr = (typeof window !== "undefined" && window.devicePixelRatio) || 1;
  const overlay = previewLayout(poster, template, words, boxWidth, boxHeight, dpr);
  const pixelHeight = overlay.captionHeight + overlay.frameHeight;
  if (canvas.width !== overlay.width) canvas.width = overlay.width;
  if (canvas.height !== pixelHeight) canvas.height = pixelHeight;
  canvas.style.width = `${overlay.width / dpr}px`;
  canvas.style.height = `${pixelHeight / dpr}px`;
  const ctx = canvas.getContext("2d");
  if (ctx) paintTemplate(ctx, overlay, poster.source, null);
  return { overlay, dpr };
}
