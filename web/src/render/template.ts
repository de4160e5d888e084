import { applyEffects, createSurface, effectMargin, scaleEffects, type Effect, type Surface } from "./effects";

export type SlotStyle = "classic" | "subtitle" | "bubble" | "sticker" | "plain";
export const slotStyles: readonly SlotStyle[] = ["classic", "subtitle", "bubble", "sticker", "plain"];

export interface CaptionBar {
  hint: string;
  color: string;
  textColor: string;
  font: string;
  weight: number;
  size: number;
}

export interface CaptionSlot {
  id: string;
  style: string;
  hint: string;
  x: number;
  y: number;
  w: number;
  rotation: number;
  shape: string;
  anchor: { x: number; y: number } | null;
  tail: { width: number; curve: number } | null;
  radius: number;
  fill: string;
  padding: number;
  font: string;
  weight: number;
  size: number;
  autoSize: boolean;
  color: string;
  align: string;
  uppercase: boolean;
  lineHeight: number;
  letterSpacing: number;
  valign?: string;
  effects: Effect[];
}

export interface CaptionTemplate {
  version: 1;
  caption: CaptionBar | null;
  layers: CaptionSlot[];
}

export type Words = Record<string, string | undefined>;

export const barDefaults: Readonly<CaptionBar> = {
  hint: "When the…",
  color: "#ffffff",
  textColor: "#000000",
  font: "Arial, Helvetica, sans-serif",
  weight: 600,
  size: 0.06,
};

export const slotDefaults: Readonly<Omit<CaptionSlot, "id" | "style" | "hint">> = {
  x: 0.5,
  y: 0.1,
  w: 0.92,
  rotation: 0,
  shape: "none",
  anchor: null,
  tail: null,
  radius: 0.42,
  fill: "#ffffff",
  padding: 0.03,
  font: "Impact, Anton, 'Arial Black', sans-serif",
  weight: 400,
  size: 0.1,
  autoSize: true,
  color: "#ffffff",
  align: "center",
  uppercase: true,
  lineHeight: 1.1,
  letterSpacing: 0,
  effects: [{ kind: "outline", width: 4, color: "#000000" }],
};

const styleValues: Record<SlotStyle, Partial<CaptionSlot>> = {
  classic: { hint: "Top text", y: 0.025, valign: "top" },
  subtitle: {
    hint: "What they said",
    y: 0.96,
    valign: "bottom",
    w: 0.9,
    font: "Arial, Helvetica, sans-serif",
    weight: 700,
    size: 0.05,
    autoSize: false,
    color: "#ffff66",
    uppercase: false,
    lineHeight: 1.2,
    effects: [{ kind: "outline", width: 3, color: "#000000" }],
  },
  bubble: {
    hint: "Says…",
    x: 0.32,
    y: 0.2,
    w: 0.46,
    shape: "rounded",
    anchor: { x: 0.45, y: 0.42 },
    tail: { width: 0.05, curve: 0 },
    font: "Poppins, 'DM Sans', sans-serif",
    weight: 700,
    size: 0.06,
    color: "#363633",
    uppercase: false,
    lineHeight: 1.22,
    effects: [{ kind: "outline", width: 3, color: "#363633" }],
  },
  sticker: {
    hint: "Caption",
    y: 0.96,
    valign: "bottom",
    w: 0.84,
    font: "Poppins, 'DM Sans', sans-serif",
    weight: 700,
    size: 0.07,
    uppercase: false,
    lineHeight: 1.22,
    effects: [
      { kind: "outline", width: 4, color: "#363633" },
      { kind: "shadow", dx: 0, dy: 2, blur: 4, color: "rgba(54,54,51,.35)" },
    ],
  },
  plain: {
    hint: "Text",
    y: 0.5,
    font: "Arial, Helvetica, sans-serif",
    weight: 700,
    size: 0.06,
    autoSize: false,
    color: "#000000",
    uppercase: false,
    lineHeight: 1.2,
    effects: [],
  },
};

function isStyle(style: string): style is SlotStyle {
  return (slotStyles as readonly string[]).includes(style);
}

let idCounter = 0;

export function newSlotId(): string {
  return "l" + Date.now().toString(36) + (idCounter++).toString(36);
}

function copyValue<T>(v: T): T {
  return v === null || typeof v !== "object" ? v : (JSON.parse(JSON.stringify(v)) as T);
}

export function newSlot(style: string, overrides: Partial<CaptionSlot> = {}): CaptionSlot | undefined {
  if (!isStyle(style)) return undefined;
  const slot = {
    ...copyValue(slotDefaults),
    id: newSlotId(),
    style,
    ...copyValue(styleValues[style]),
    ...overrides,
  } as CaptionSlot;
  return slot;
}

export function newCaptionBar(overrides: Partial<CaptionBar> = {}): CaptionBar {
  return { ...barDefaults, ...overrides };
}

export function topBottomTemplate(): CaptionTemplate {
  return {
    version: 1,
    caption: null,
    layers: [
      newSlot("classic", { hint: "Top text", y: 0.025, valign: "top" })!,
      newSlot("classic", { hint: "Bottom text", y: 0.975, valign: "bottom" })!,
    ],
  };
}

export function captionBarTemplate(): CaptionTemplate {
  return { version: 1, caption: newCaptionBar(), layers: [] };
}

export function stickerCaptionTemplate(): CaptionTemplate {
  return { version: 1, caption: null, layers: [newSlot("sticker")!] };
}

// ---- Reading stored templates ------------------------------------------------
// Templates arrive from stored rows and from peers; every number is held to a
// sane range and every text to a sane length so that no template can ask for a
// giant drawing or an endless layout.

const MAX_SLOTS = 64;
const MAX_EFFECTS = 8;
const MAX_TEXT = 500;

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function clampNumber(v: unknown, lo: number, hi: number, fallback: number): number {
  if (typeof v !== "number" || !Number.isFinite(v)) return fallback;
  return Math.min(hi, Math.max(lo, v));
}

function text(v: unknown, fallback: string): string {
  return typeof v === "string" ? v.slice(0, MAX_TEXT) : fallback;
}

function readEffects(v: unknown, fallback: Effect[]): Effect[] {
  if (!Array.isArray(v)) return fallback;
  const out: Effect[] = [];
  for (const e of v.slice(0, MAX_EFFECTS)) {
    if (!isObject(e)) continue;
    const color = text(e.color, "#000000");
    if (e.kind === "outline") out.push({ kind: "outline", width: clampNumber(e.width, 0, 64, 0), color });
    else if (e.kind === "shadow")
      out.push({
        kind: "shadow",
        dx: clampNumber(e.dx, -128, 128, 0),
        dy: clampNumber(e.dy, -128, 128, 0),
        blur: clampNumber(e.blur, 0, 128, 0),
        color,
      });
    else if (e.kind === "glow") out.push({ kind: "glow", radius: clampNumber(e.radius, 0, 128, 0), color });
  }
  return out;
}

function readPoint(v: unknown, fallback: { x: number; y: number } | null): { x: number; y: number } | null {
  if (v === null) return null;
  if (!isObject(v)) return fallback;
  return { x: clampNumber(v.x, -2, 3, 0.5), y: clampNumber(v.y, -2, 3, 0.5) };
}

function readTail(v: unknown, fallback: { width: number; curve: number } | null): { width: number; curve: number } | null {
  if (v === null) return null;
  if (!isObject(v)) return fallback;
  return { width: clampNumber(v.width, 0, 1, 0.05), curve: clampNumber(v.curve, -1, 1, 0) };
}

function readSlot(stored: Record<string, unknown>): CaptionSlot {
  const style = typeof stored.style === "string" ? stored.style.slice(0, MAX_TEXT) : "classic";
  const base: Partial<CaptionSlot> = newSlot(style) ?? { style };
  const d = { ...slotDefaults, ...base } as CaptionSlot;
  const slot: CaptionSlot = {
    id: String(stored.id).slice(0, MAX_TEXT),
    style,
    hint: text(stored.hint, d.hint ?? ""),
    x: clampNumber(stored.x, -1, 2, d.x),
    y: clampNumber(stored.y, -1, 2, d.y),
    w: clampNumber(stored.w, 0.02, 2, d.w),
    rotation: clampNumber(stored.rotation, -360, 360, d.rotation),
    shape: text(stored.shape, d.shape),
    anchor: readPoint(stored.anchor, d.anchor),
    tail: readTail(stored.tail, d.tail),
    radius: clampNumber(stored.radius, 0, 1, d.radius),
    fill: text(stored.fill, d.fill),
    padding: clampNumber(stored.padding, 0, 0.5, d.padding),
    font: text(stored.font, d.font),
    weight: clampNumber(stored.weight, 1, 1000, d.weight),
    size: clampNumber(stored.size, 0.005, 0.5, d.size),
    autoSize: typeof stored.autoSize === "boolean" ? stored.autoSize : d.autoSize,
    color: text(stored.color, d.color),
    align: text(stored.align, d.align),
    uppercase: typeof stored.uppercase === "boolean" ? stored.uppercase : d.uppercase,
    lineHeight: clampNumber(stored.lineHeight, 0.5, 3, d.lineHeight),
    letterSpacing: clampNumber(stored.letterSpacing, -1, 2, d.letterSpacing),
    effects: readEffects(stored.effects, d.effects ?? []),
  };
  const valign = typeof stored.valign === "string" ? stored.valign.slice(0, MAX_TEXT) : d.valign;
  if (valign !== undefined) slot.valign = valign;
  return slot;
}

function readBar(stored: Record<string, unknown>): CaptionBar {
  return {
    hint: text(stored.hint, barDefaults.hint),
    color: text(stored.color, barDefaults.color),
    textColor: text(stored.textColor, barDefaults.textColor),
    font: text(stored.font, barDefaults.font),
    weight: clampNumber(stored.weight, 1, 1000, barDefaults.weight),
    size: clampNumber(stored.size, 0.005, 0.5, barDefaults.size),
  };
}

export function parseTemplate(input: string | object | null | undefined): CaptionTemplate | undefined {
  if (input === null || input === undefined || input === "") return undefined;
  let value: unknown = input;
  if (typeof input === "string") {
    try {
      value = JSON.parse(input);
    } catch {
      return undefined;
    }
  }
  if (!isObject(value) || value.version !== 1 || !Array.isArray(value.layers)) return undefined;
  const layers: CaptionSlot[] = [];
  for (const entry of value.layers) {
    if (layers.length >= MAX_SLOTS) break;
    if (isObject(entry) && typeof entry.id === "string") layers.push(readSlot(entry));
  }
  const caption = isObject(value.caption) ? readBar(value.caption) : null;
  return { version: 1, caption, layers };
}

export function templateBlanks(template: CaptionTemplate): { key: string; hint: string }[] {
  const out: { key: string; hint: string }[] = [];
  if (template.caption) out.push({ key: "caption", hint: template.caption.hint });
  for (const slot of template.layers) out.push({ key: slot.id, hint: slot.hint });
  return out;
}

// ---- Text layout ------------------------------------------------------------------

export type Context2D = OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D;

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

// ---- Bubbles -----------------------------------------------------------------------

export interface Vec {
  x: number;
  y: number;
}

export interface BubbleShape {
  body: ((ctx: Path2DTarget) => void) | null;
  tail: ((ctx: Path2DTarget) => void) | null;
  bleed: number;
}

/** The path-building part of a 2D context. */
export interface Path2DTarget {
  beginPath(): void;
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  quadraticCurveTo(cx: number, cy: number, x: number, y: number): void;
  arcTo(x1: number, y1: number, x2: number, y2: number, r: number): void;
  ellipse(x: number, y: number, rx: number, ry: number, rot: number, a0: number, a1: number): void;
  arc(x: number, y: number, r: number, a0: number, a1: number): void;
  rect(x: number, y: number, w: number, h: number): void;
  closePath(): void;
}

function rectEdge(s: Vec, hw: number, hh: number): Vec {
  const fx = Math.abs(s.x) < 0.000001 ? Infinity : hw / Math.abs(s.x);
  const fy = Math.abs(s.y) < 0.000001 ? Infinity : hh / Math.abs(s.y);
  const f = Math.min(fx, fy);
  return { x: s.x * f, y: s.y * f };
}

function ellipseEdge(s: Vec, hw: number, hh: number): Vec {
  const f = 1 / Math.sqrt((s.x / hw) ** 2 + (s.y / hh) ** 2);
  return { x: s.x * f, y: s.y * f };
}

function unit(a: Vec): Vec {
  const len = Math.hypot(a.x, a.y);
  return len > 0 ? { x: a.x / len, y: a.y / len } : { x: 0, y: 1 };
}

export function tailPath(target: Vec, tw: number, curve: number, hw: number, hh: number, ellipse: boolean) {
  return (ctx: Path2DTarget) => {
    const s = unit(target);
    const e = ellipse ? ellipseEdge(s, hw, hh) : rectEdge(s, hw, hh);
    const b = { x: e.x * 0.86, y: e.y * 0.86 };
    const u = { x: -s.y, y: s.x };
    const d = Math.hypot(target.x - b.x, target.y - b.y);
    const m = Math.min(hw, hh);
    const half = Math.min(Math.max(tw, Math.min(0.12 * d, 0.5 * m)), 0.9 * m) / 2;
    const g1 = { x: b.x + u.x * half, y: b.y + u.y * half };
    const g2 = { x: b.x - u.x * half, y: b.y - u.y * half };
    const v = { x: u.x * curve, y: u.y * curve };
    ctx.beginPath();
    ctx.moveTo(g1.x, g1.y);
    ctx.quadraticCurveTo((g1.x + target.x) / 2 + v.x, (g1.y + target.y) / 2 + v.y, target.x, target.y);
    ctx.quadraticCurveTo((g2.x + target.x) / 2 + v.x, (g2.y + target.y) / 2 + v.y, g2.x, g2.y);
    ctx.closePath();
  };
}

export function thoughtDots(target: Vec, hw: number, hh: number) {
  return (ctx: Path2DTarget) => {
    const p = ellipseEdge(unit(target), hw, hh);
    const L = Math.hypot(target.x - p.x, target.y - p.y);
    ctx.beginPath();
    for (let i = 1; i <= 3; i++) {
      const t = i / 3.5;
      const cx = p.x + (target.x - p.x) * t;
      const cy = p.y + (target.y - p.y) * t;
      const r = Math.max(2, (L / 6) * (1 - 0.65 * t));
      ctx.moveTo(cx + r, cy);
      ctx.arc(cx, cy, r, 0, Math.PI * 2);
    }
  };
}

export function bubbleShape(
  shape: string,
  bw: number,
  bh: number,
  radius: number,
  target: Vec | null,
  tail: { width: number; curve: number } | null,
): BubbleShape {
  if (shape === "none") return { body: null, tail: null, bleed: 0 };
  const hw = bw / 2;
  const hh = bh / 2;
  let body: (ctx: Path2DTarget) => void;
  let bleed = 0;
  if (shape === "rect") {
    body = (ctx) => {
      ctx.beginPath();
      ctx.rect(-hw, -hh, bw, bh);
    };
  } else if (shape === "ellipse" || shape === "thought") {
    body = (ctx) => {
      ctx.beginPath();
      ctx.ellipse(0, 0, hw, hh, 0, 0, Math.PI * 2);
    };
  } else if (shape === "burst") {
    bleed = Math.max(hw, hh) * 0.28;
    body = (ctx) => {
      ctx.beginPath();
      for (let i = 0; i < 28; i++) {
        const a = ((i / 28) * 360 - 90) * (Math.PI / 180);
        const f = i % 2 === 0 ? 1 : 0.76;
        const px = Math.cos(a) * 1.28 * hw * f;
        const py = Math.sin(a) * 1.28 * hh * f;
        if (i === 0) ctx.moveTo(px, py);
        else ctx.lineTo(px, py);
      }
      ctx.closePath();
    };
  } else {
    const r = Math.min(Math.max(bh * radius, 0), Math.min(hw, hh));
    body = (ctx) => {
      ctx.beginPath();
      ctx.moveTo(-hw + r, -hh);
      ctx.arcTo(hw, -hh, hw, hh, r);
      ctx.arcTo(hw, hh, -hw, hh, r);
      ctx.arcTo(-hw, hh, -hw, -hh, r);
      ctx.arcTo(-hw, -hh, hw, -hh, r);
      ctx.closePath();
    };
  }
  let tailDraw: ((ctx: Path2DTarget) => void) | null = null;
  if (target) {
    if (shape === "thought") tailDraw = thoughtDots(target, hw, hh);
    else if (tail) tailDraw = tailPath(target, tail.width, tail.curve, hw, hh, shape === "ellipse");
  }
  return { body, tail: tailDraw, bleed };
}

// ---- Rendering -------------------------------------------------------------------------

export interface SlotBox {
  id: string;
  cx: number;
  cy: number;
  w: number;
  h: number;
  rotation: number;
}

export interface RenderedSlot {
  surface: Surface;
  half: number;
  x: number;
  y: number;
  rotation: number;
  box: SlotBox;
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

function turn(v: Vec, degrees: number): Vec {
  const a = (degrees * Math.PI) / 180;
  const c = Math.cos(a);
  const s = Math.sin(a);
  return { x: v.x * c - v.y * s, y: v.x * s + v.y * c };
}

function effectList(v: unknown): Effect[] {
  return Array.isArray(v) ? (v as Effect[]) : [];
}

/**
 * How much of the square surface a caption is drawn on it needs: `square` is the default,
 * whose `half` the Studio places by; `box` cuts off the empty rows and columns of a wide or
 * tall caption (less to allocate, read back and blur), keeping every pixel's place relative to
 * the centre.
 */
export type SurfaceFit = "square" | "box";

/** The side of a surface cut from a square one, shorter by an even number of pixels. */
function cutSide(square: number, needed: number): number {
  if (!Number.isFinite(needed)) return square;
  return square - 2 * Math.max(0, Math.floor((square - Math.ceil(needed)) / 2));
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
  fit: SurfaceFit = "square",
): { surface: Surface; half: number; bw: number; bh: number } {
  const shape = typeof slot.shape === "string" ? slot.shape : "none";
  const bw = layout.width + 2 * padding;
  const bh = layout.height + 2 * padding;
  const bubble = bubbleShape(shape, bw, bh, num(slot.radius, 0.42), shape === "none" ? null : target, tail);
  const margin = effectMargin(effects);
  const reach = shape !== "none" && target ? Math.hypot(target.x, target.y) : 0;
  const half = Math.max(bw, bh) / 2 + bubble.bleed + reach + margin + 4;
  const square = Number.isFinite(half) ? Math.max(1, Math.ceil(2 * half)) : 1;
  // Room on each side for what reaches past the box: a blur past the effects' margin (a
  // glow's is twice its radius), glyphs past their line. What the cut drops was empty on the
  // square too.
  const room = bubble.bleed + reach + 4 * margin + 4 + size / 2;
  const surface =
    fit === "box"
      ? createSurface(cutSide(square, bw + 2 * room), cutSide(square, bh + 2 * room))
      : createSurface(2 * half, 2 * half);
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
    weight: num(slot.weight, 400),
    size,
    letterSpacing: num(slot.letterSpacing, 0),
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
  return { surface: applyEffects(surface, effects), half: square / 2, bw, bh };
}

function num(v: unknown, fallback: number): number {
  return typeof v === "number" && Number.isFinite(v) ? v : fallback;
}

export function renderSlot(slot: CaptionSlot, words: string, W: number, H: number, fit: SurfaceFit = "square"): RenderedSlot | undefined {
  const value = slot.uppercase ? words.toUpperCase() : words;
  if (value.trim() === "") return undefined;
  const k = W / 512;
  const scratch = createSurface(8, 8).ctx;
  const base = {
    font: typeof slot.font === "string" ? slot.font : "sans-serif",
    weight: num(slot.weight, 400),
    lineHeight: num(slot.lineHeight, 1.1),
    letterSpacing: num(slot.letterSpacing, 0),
  };
  const w = num(slot.w, 0.92);
  const sizeFraction = num(slot.size, 0.1);
  const size =
    slot.autoSize !== false
      ? fitTextSize(scratch, value, base, { maxWidth: w * W, maxHeight: 0.3 * H }, { min: 0.03 * W, max: Math.max(sizeFraction, 0.04) * W })
      : sizeFraction * W;
  const layout = layoutText(scratch, value, { ...base, size, maxWidth: w * W });
  if (layout.lines.length === 0) return undefined;
  const shape = typeof slot.shape === "string" ? slot.shape : "none";
  const p = shape !== "none" ? num(slot.padding, 0.03) * W : 0;
  const bh = layout.height + 2 * p;
  const x = num(slot.x, 0.5);
  const y = num(slot.y, 0.1);
  const cx = x * W;
  const cy = slot.valign === "top" ? y * H + bh / 2 : slot.valign === "bottom" ? y * H - bh / 2 : y * H;
  const rotation = num(slot.rotation, 0);
  const target = slot.anchor ? turn({ x: (slot.anchor.x - x) * W, y: slot.anchor.y * H - cy }, -rotation) : null;
  const tail = slot.tail ? { width: slot.tail.width * W, curve: slot.tail.curve * W } : null;
  const drawn = paintTextBox(slot, layout, size, p, target, tail, scaleEffects(effectList(slot.effects), k), fit);
  return {
    surface: drawn.surface,
    half: drawn.half,
    x: cx,
    y: cy,
    rotation,
    box: { id: slot.id, cx: x, cy: cy / H, w: drawn.bw / W, h: drawn.bh / H, rotation },
  };
}

export function renderCaptionBar(bar: CaptionBar, words: string, W: number): RenderedBar | undefined {
  if (words.trim() === "") return undefined;
  const scratch = createSurface(8, 8).ctx;
  const style = { font: bar.font, weight: bar.weight, size: bar.size * W, lineHeight: 1.25, letterSpacing: 0 };
  const layout = layoutText(scratch, words, { ...style, maxWidth: 0.9 * W });
  const pad = 0.045 * W;
  const height = Math.ceil(layout.height + 2 * pad);
  const surface = createSurface(W, height);
  surface.ctx.fillStyle = bar.color;
  surface.ctx.fillRect(0, 0, surface.width, surface.height);
  drawTextLines(surface.ctx, layout, style, { x: 0.05 * W, y: pad, width: 0.9 * W }, "center", bar.textColor);
  return { surface, height: surface.height };
}

export function layoutTemplate(template: CaptionTemplate, words: Words, width: number, height: number): TemplateLayout {
  const W = Math.max(1, Math.round(width));
  const H = Math.max(1, Math.round(height));
  const caption = template.caption ? (renderCaptionBar(template.caption, words.caption ?? "", W) ?? null) : null;
  const layers: RenderedSlot[] = [];
  for (const slot of template.layers) {
    // Painted centred on its size below, so the surface need not be square; but a turned
    // one is sampled a shade differently from a smaller surface, so it stays square.
    const fit = num(slot.rotation, 0) === 0 ? "box" : "square";
    const drawn = renderSlot(slot, words[slot.id] ?? "", W, H, fit);
    if (drawn) layers.push(drawn);
  }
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
