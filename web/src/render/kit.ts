import type { Meme } from "../bridge/types";
import type { Effect } from "./effects";
import type { PosterSource } from "./media";
import { layoutTemplate, paintTemplate, type TemplateLayout } from "./captionPaint";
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

export function previewSize(posterWidth: number, posterHeight: number, boxWidth: number, boxHeight: number) {
  const scale = Math.min(boxWidth / posterWidth, boxHeight / posterHeight, 900 / posterWidth);
  const width = Math.max(120, Math.round(posterWidth * scale));
  return { width, height: Math.round((posterHeight * width) / posterWidth) };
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
  const css = previewSize(poster.width, poster.height, boxWidth, boxHeight);
  const overlay = layoutTemplate(template, words, css.width * dpr, css.height * dpr);
  const pixelHeight = overlay.captionHeight + overlay.frameHeight;
  if (canvas.width !== overlay.width) canvas.width = overlay.width;
  if (canvas.height !== pixelHeight) canvas.height = pixelHeight;
  canvas.style.width = `${overlay.width / dpr}px`;
  canvas.style.height = `${pixelHeight / dpr}px`;
  const ctx = canvas.getContext("2d");
  if (ctx) paintTemplate(ctx, overlay, poster.source, null);
  return { overlay, dpr };
}
