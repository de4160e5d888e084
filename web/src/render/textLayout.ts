// How words are set: the faces they fall back to, where lines break, the size that fits,
// and where a caption slot's box lands on its page. Shared by caption slots, the Studio's
// text and sticker blurbs; nothing here paints.

import { textBoxFrame, type Vec } from "./bubbles";
import { scaleEffects, type Effect } from "./effects";
import { createSurface, fitToPixels } from "./surface";
import type { CaptionSlot } from "./template";

/** The part of a 2D context the layout needs; tests pass a fake. */
export interface Measurer {
  font: string;
  measureText(text: string): { width: number };
}

export interface TextStyle {
  font: string;
  weight: number;
  size: number;
  lineHeight: number;
  letterSpacing?: number;
  maxWidth: number;
}

export interface TextLayout {
  lines: string[];
  width: number;
  height: number;
  lineHeight: number;
}

// Faces this system may lack, each followed by the installed face with its
// metrics (or the embedded one) so that words measure and wrap alike.
const fallbackFaces: [RegExp, string][] = [
  [/^'?Impact'?$/i, "Anton"],
  [/^'?Arial'?$/i, "'Liberation Sans'"],
  [/^'?Helvetica'?$/i, "'Liberation Sans'"],
  [/^'Courier New'$|^"Courier New"$/i, "'Liberation Mono'"],
  [/^'Comic Sans MS'$|^"Comic Sans MS"$/i, "'Comic Neue'"],
];
const expandedFonts = new Map<string, string>();

export function withFallbacks(fontList: string): string {
  const known = expandedFonts.get(fontList);
  if (known !== undefined) return known;
  const out: string[] = [];
  for (const raw of fontList.split(",")) {
    const family = raw.trim();
    if (family === "") continue;
    out.push(family);
    for (const [pattern, face] of fallbackFaces) if (pattern.test(family) && !fontList.includes(face.replace(/'/g, ""))) out.push(face);
  }
  const text = [...new Set(out)].join(", ");
  if (expandedFonts.size < 256) expandedFonts.set(fontList, text);
  return text;
}

export function applyFont(ctx: Measurer, style: Pick<TextStyle, "font" | "weight" | "size" | "letterSpacing">): void {
  ctx.font = `${style.weight} ${style.size}px ${withFallbacks(style.font)}`;
  if ("letterSpacing" in ctx) (ctx as { letterSpacing: string }).letterSpacing = `${style.letterSpacing ?? 0}em`;
}

function breakLongWord(ctx: Measurer, word: string, maxWidth: number): string[] {
  const pieces: string[] = [];
  let piece = "";
  for (const ch of Array.from(word)) {
    if (piece !== "" && ctx.measureText(piece + ch).width > maxWidth) {
      pieces.push(piece);
      piece = ch;
    } else piece += ch;
  }
  if (piece !== "") pieces.push(piece);
  return pieces;
}

export function layoutText(ctx: Measurer, value: string, style: TextStyle): TextLayout {
  applyFont(ctx, style);
  const lineHeight = style.size * style.lineHeight;
  if (value.trim() === "") return { lines: [], width: 0, height: 0, lineHeight };
  const lines: string[] = [];
  for (const paragraph of value.split("\n")) {
    if (paragraph.trim() === "") {
      lines.push("");
      continue;
    }
    let line = "";
    for (const word of paragraph.split(/\s+/).filter((w) => w !== "")) {
      const candidate = line === "" ? word : line + " " + word;
      if (line !== "" && ctx.measureText(candidate).width > style.maxWidth) {
        lines.push(line);
        if (ctx.measureText(word).width > style.maxWidth) {
          const pieces = breakLongWord(ctx, word, style.maxWidth);
          lines.push(...pieces.slice(0, -1));
          line = pieces[pieces.length - 1] ?? "";
        } else line = word;
      } else line = candidate;
    }
    if (line !== "") lines.push(line);
  }
  let width = 0;
  for (const l of lines) width = Math.max(width, ctx.measureText(l).width);
  return { lines, width, height: lines.length * lineHeight, lineHeight };
}

export function fitTextSize(
  ctx: Measurer,
  value: string,
  style: Omit<TextStyle, "size" | "maxWidth">,
  limits: { maxWidth: number; maxHeight: number },
  range: { min: number; max: number },
): number {
  const fits = (size: number) => {
    const l = layoutText(ctx, value, { ...style, size, maxWidth: limits.maxWidth });
    return l.height <= limits.maxHeight && l.width <= limits.maxWidth;
  };
  if (fits(range.max)) return range.max;
  let lo = range.min;
  let hi = range.max;
  for (let i = 0; i < 10; i++) {
    const mid = (lo + hi) / 2;
    if (fits(mid)) lo = mid;
    else hi = mid;
  }
  return lo;
}

// ---- Caption slots -----------------------------------------------------------------

/** A slot's box on the page: its centre and size in fractions of the page, turned by rotation degrees. */
export interface SlotBox {
  id: string;
  cx: number;
  cy: number;
  w: number;
  h: number;
  rotation: number;
}

/** A caption slot's words set on a W × H page: all that painting them needs, in pixels. */
export interface SlotPlacement {
  layout: TextLayout;
  size: number;
  padding: number;
  /** The box's centre. */
  x: number;
  y: number;
  rotation: number;
  /** The tail's tip from the box's centre, in the box's own turn. */
  target: Vec | null;
  tail: { width: number; curve: number } | null;
  /** The slot's effects scaled to the page. */
  effects: Effect[];
  box: SlotBox;
}

/** What a painted slot tells besides its pixels: the half side of its square surface, its centre and turn, its box. */
export interface MeasuredSlot {
  half: number;
  x: number;
  y: number;
  rotation: number;
  box: SlotBox;
}

export function finiteOr(v: unknown, fallback: number): number {
  return typeof v === "number" && Number.isFinite(v) ? v : fallback;
}

function turn(v: Vec, degrees: number): Vec {
  const a = (degrees * Math.PI) / 180;
  const c = Math.cos(a);
  const s = Math.sin(a);
  return { x: v.x * c - v.y * s, y: v.x * s + v.y * c };
}

function effectList(v: unknown): Effect[] {
  return Array.isArray(v) ? (v as Effect[]) : [];
}

/** Sets a caption slot's words on a W × H page, measuring with ctx: what renderSlot and measureSlot share. */
export function placeSlot(ctx: Measurer, slot: CaptionSlot, words: string, W: number, H: number): SlotPlacement | undefined {
  const value = slot.uppercase ? words.toUpperCase() : words;
  if (value.trim() === "") return undefined;
  const k = W / 512;
  const base = {
    font: typeof slot.font === "string" ? slot.font : "sans-serif",
    weight: finiteOr(slot.weight, 400),
    lineHeight: finiteOr(slot.lineHeight, 1.1),
    letterSpacing: finiteOr(slot.letterSpacing, 0),
  };
  const w = finiteOr(slot.w, 0.92);
  const sizeFraction = finiteOr(slot.size, 0.1);
  const size =
    slot.autoSize !== false
      ? fitTextSize(ctx, value, base, { maxWidth: w * W, maxHeight: 0.3 * H }, { min: 0.03 * W, max: Math.max(sizeFraction, 0.04) * W })
      : sizeFraction * W;
  const layout = layoutText(ctx, value, { ...base, size, maxWidth: w * W });
  if (layout.lines.length === 0) return undefined;
  const shape = typeof slot.shape === "string" ? slot.shape : "none";
  const p = shape !== "none" ? finiteOr(slot.padding, 0.03) * W : 0;
  const bw = layout.width + 2 * p;
  const bh = layout.height + 2 * p;
  const x = finiteOr(slot.x, 0.5);
  const y = finiteOr(slot.y, 0.1);
  const cx = x * W;
  const cy = slot.valign === "top" ? y * H + bh / 2 : slot.valign === "bottom" ? y * H - bh / 2 : y * H;
  const rotation = finiteOr(slot.rotation, 0);
  const target = slot.anchor ? turn({ x: (slot.anchor.x - x) * W, y: slot.anchor.y * H - cy }, -rotation) : null;
  const tail = slot.tail ? { width: slot.tail.width * W, curve: slot.tail.curve * W } : null;
  return {
    layout,
    size,
    padding: p,
    x: cx,
    y: cy,
    rotation,
    target,
    tail,
    effects: scaleEffects(effectList(slot.effects), k),
    box: { id: slot.id, cx: x, cy: cy / H, w: bw / W, h: bh / H, rotation },
  };
}

let measuring: Measurer | undefined;

/**
 * Sets a slot's words as renderSlot does and gives its answer without the surface: nothing
 * is painted, and one kept context does all the measuring. Past the most pixels a surface
 * may hold, where painting would fail, `half` is what that bound allows.
 */
export function measureSlot(slot: CaptionSlot, words: string, W: number, H: number): MeasuredSlot | undefined {
  measuring ??= createSurface(8, 8).ctx;
  // Start as a new context does: a font the engine refuses leaves the one before in force.
  measuring.font = "10px sans-serif";
  if ("letterSpacing" in measuring) (measuring as { letterSpacing: string }).letterSpacing = "0px";
  const placed = placeSlot(measuring, slot, words, W, H);
  if (!placed) return undefined;
  const shape = typeof slot.shape === "string" ? slot.shape : "none";
  const bw = placed.layout.width + 2 * placed.padding;
  const bh = placed.layout.height + 2 * placed.padding;
  const { half } = textBoxFrame(shape, finiteOr(slot.radius, 0.42), bw, bh, placed.target, placed.tail, placed.effects);
  return { half: fitToPixels(2 * half, 2 * half).w / 2, x: placed.x, y: placed.y, rotation: placed.rotation, box: placed.box };
}
