import { applyEffects, type Effect } from "./effects";
import { createSurface, type Surface } from "./surface";
import { textBoxFrame, type Vec } from "./bubbles";
import type { CaptionBar, CaptionSlot, CaptionTemplate, Words } from "./template";
import {
  applyFont,
  finiteOr,
  layoutText,
  placeSlot,
  type MeasuredSlot,
  type Measurer,
  type SlotBox,
  type TextLayout,
  type TextStyle,
} from "./textLayout";

// Painting a caption template's words onto a picture: each slot drawn once onto its own
// surface with its bubble and effects, then the caption bar, the frame and the slots laid together.

export type Context2D = OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D;

export function drawTextLines(
  ctx: Context2D,
  layout: TextLayout,
  style: Pick<TextStyle, "font" | "weight" | "size" | "letterSpacing">,
  box: { x: number; y: number; width: number },
  align: string,
  color: string,
): void {
  applyFont(ctx, style);
  ctx.fillStyle = color;
  ctx.textBaseline = "middle";
  let x = box.x;
  if (align === "center") {
    ctx.textAlign = "center";
    x = box.x + box.width / 2;
  } else if (align === "right") {
    ctx.textAlign = "right";
    x = box.x + box.width;
  } else ctx.textAlign = "left";
  layout.lines.forEach((line, i) => ctx.fillText(line, x, box.y + layout.lineHeight * (i + 0.5)));
}

/** A slot painted: its surface, centred on (x, y) and turned by rotation degrees. */
export interface RenderedSlot extends MeasuredSlot {
  surface: Surface;
}

export interface RenderedBar {
  surface: Surface;
  height: number;
}

export interface TemplateLayout {
  width: number;
  frameHeight: number;
  captionHeight: number;
  caption: RenderedBar | null;
  layers: RenderedSlot[];
}

/** The drawing shared by caption slots and sticker blurbs, once size and position are known. */
export function paintTextBox(
  slot: Pick<CaptionSlot, "shape" | "radius" | "fill" | "font" | "weight" | "lineHeight" | "letterSpacing" | "color" | "align">,
  layout: TextLayout,
  size: number,
  padding: number,
  target: Vec | null,
  tail: { width: number; curve: number } | null,
  effects: Effect[],
): { surface: Surface; half: number; bw: number; bh: number } {
  const shape = typeof slot.shape === "string" ? slot.shape : "none";
  const bw = layout.width + 2 * padding;
  const bh = layout.height + 2 * padding;
  const { bubble, half } = textBoxFrame(shape, finiteOr(slot.radius, 0.42), bw, bh, target, tail, effects);
  const surface = createSurface(2 * half, 2 * half);
  const { ctx } = surface;
  ctx.save();
  ctx.translate(surface.width / 2, surface.height / 2);
  if (bubble.body) {
    ctx.fillStyle = typeof slot.fill === "string" ? slot.fill : "#ffffff";
    bubble.body(ctx);
    ctx.fill("nonzero");
    if (bubble.tail) {
      bubble.tail(ctx);
      ctx.fill("nonzero");
    }
  }
  const style = {
    font: typeof slot.font === "string" ? slot.font : "sans-serif",
    weight: finiteOr(slot.weight, 400),
    size,
    letterSpacing: finiteOr(slot.letterSpacing, 0),
  };
  drawTextLines(
    ctx,
    layout,
    style,
    { x: -layout.width / 2, y: -layout.height / 2, width: layout.width },
    typeof slot.align === "string" ? slot.align : "center",
    typeof slot.color === "string" ? slot.color : "#000000",
  );
  ctx.restore();
  return { surface: applyEffects(surface, effects), half: surface.width / 2, bw, bh };
}

export function renderSlot(slot: CaptionSlot, words: string, W: number, H: number): RenderedSlot | undefined {
  const placed = placeSlot(createSurface(8, 8).ctx, slot, words, W, H);
  if (!placed) return undefined;
  const drawn = paintTextBox(slot, placed.layout, placed.size, placed.padding, placed.target, placed.tail, placed.effects);
  return { surface: drawn.surface, half: drawn.half, x: placed.x, y: placed.y, rotation: placed.rotation, box: placed.box };
}

function layoutCaptionBar(measurer: Measurer, bar: CaptionBar, words: string, W: number) {
  if (words.trim() === "") return undefined;
  const style = { font: bar.font, weight: bar.weight, size: bar.size * W, lineHeight: 1.25, letterSpacing: 0 };
  const layout = layoutText(measurer, words, { ...style, maxWidth: 0.9 * W });
  const pad = 0.045 * W;
  return { style, layout, pad, height: Math.ceil(layout.height + 2 * pad) };
}

export function renderCaptionBar(bar: CaptionBar, words: string, W: number): RenderedBar | undefined {
  const laid = layoutCaptionBar(createSurface(8, 8).ctx, bar, words, W);
  if (!laid) return undefined;
  const surface = createSurface(W, laid.height);
  surface.ctx.fillStyle = bar.color;
  surface.ctx.fillRect(0, 0, surface.width, surface.height);
  drawTextLines(surface.ctx, laid.layout, laid.style, { x: 0.05 * W, y: laid.pad, width: 0.9 * W }, "center", bar.textColor);
  return { surface, height: surface.height };
}

let barMeasuring: Context2D | undefined;

/** The height renderCaptionBar gives the bar at a width of W pixels, measured without painting. */
export function captionBarHeight(bar: CaptionBar, words: string, W: number): number {
  barMeasuring ??= createSurface(8, 8).ctx;
  // Start as a new context does: a font the engine refuses leaves the one before in force.
  barMeasuring.font = "10px sans-serif";
  return layoutCaptionBar(barMeasuring, bar, words, Math.max(1, Math.round(W)))?.height ?? 0;
}

/**
 * The slots and bar one layout painted, kept for the next: a preview drawn again after a
 * change in one slot paints only that one. A face loaded since paints everything anew.
 */
export class PaintedParts {
  private kept = new Map<string, unknown>();
  private used = new Map<string, unknown>();

  take<T>(key: unknown[], paint: () => T): T {
    const k = JSON.stringify([loadedFaces(), ...key]);
    const value = this.used.has(k) ? this.used.get(k) : this.kept.has(k) ? this.kept.get(k) : paint();
    this.used.set(k, value);
    return value as T;
  }

  /** Keeps only what the layout just made used. */
  done(): void {
    this.kept = this.used;
    this.used = new Map();
  }
}

function loadedFaces(): number {
  const fonts = (globalThis as { fonts?: FontFaceSet }).fonts ?? (typeof document !== "undefined" ? document.fonts : undefined);
  let n = 0;
  fonts?.forEach((f) => {
    if (f.status === "loaded") n++;
  });
  return n;
}

export function layoutTemplate(
  template: CaptionTemplate,
  words: Words,
  width: number,
  height: number,
  parts?: PaintedParts,
): TemplateLayout {
  const W = Math.max(1, Math.round(width));
  const H = Math.max(1, Math.round(height));
  const take = <T>(key: unknown[], paint: () => T): T => (parts ? parts.take([W, H, ...key], paint) : paint());
  const bar = template.caption;
  const barWords = words.caption ?? "";
  const caption = bar ? (take(["bar", bar, barWords], () => renderCaptionBar(bar, barWords, W)) ?? null) : null;
  const layers: RenderedSlot[] = [];
  for (const slot of template.layers) {
    const slotWords = words[slot.id] ?? "";
    const drawn = take(["slot", slot, slotWords], () => renderSlot(slot, slotWords, W, H));
    if (drawn) layers.push(drawn);
  }
  parts?.done();
  return { width: W, frameHeight: H, captionHeight: caption ? caption.height : 0, caption, layers };
}

export type Drawable = CanvasImageSource;

export function paintTemplate(ctx: Context2D, layout: TemplateLayout, frame?: Drawable | null, background?: string | null): void {
  const total = layout.captionHeight + layout.frameHeight;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, layout.width, total);
  if (background) {
    ctx.fillStyle = background;
    ctx.fillRect(0, 0, layout.width, total);
  }
  if (layout.caption) ctx.drawImage(layout.caption.surface.canvas, 0, 0);
  if (frame) ctx.drawImage(frame, 0, layout.captionHeight, layout.width, layout.frameHeight);
  ctx.restore();
  paintSlots(ctx, layout);
}

/** The slots of a layout over what the context holds. */
export function paintSlots(ctx: Context2D, layout: TemplateLayout): void {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  for (const slot of layout.layers) {
    ctx.save();
    ctx.translate(slot.x, layout.captionHeight + slot.y);
    if (slot.rotation !== 0) ctx.rotate((slot.rotation * Math.PI) / 180);
    ctx.drawImage(slot.surface.canvas, -slot.surface.width / 2, -slot.surface.height / 2);
    ctx.restore();
  }
  ctx.restore();
}

export function slotBoxes(layout: TemplateLayout): SlotBox[] {
  return layout.layers.map((l) => l.box);
}
