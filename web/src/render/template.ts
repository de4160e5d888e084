import type { Effect } from "./effects";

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
