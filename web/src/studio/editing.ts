// The Studio screens' rules, apart from React: the tools, where a meme goes,
// how the view zooms and snaps, what a style chip writes.
import { searchMemes } from "../bridge/search";
import type { Meme } from "../bridge/types";
import type { Effect } from "../render/effects";
import type { CaptionSlot } from "../render/template";
import { newSlot } from "../render/template";
import type { MemeSource, StudioDoc } from "./model/document";
import { defaultAdjust } from "./model/image";
import type { Adjust } from "./model/image";
import type { Point } from "./model/layer";
import { imageLayerFromMeme, newStudioDoc, standInFor } from "./model/make";
import type { ShapeKind } from "./model/shape";
import { pageSizes } from "./model/presets";

// ---- Tools and keys ---------------------------------------------------------------

export type ToolId = "move" | "text" | "brush" | "eraser" | "shape" | "hand";

export const studioTools: readonly { id: ToolId; key: string; label: string }[] = [
  { id: "move", key: "V", label: "Move" },
  { id: "text", key: "T", label: "Text" },
  { id: "brush", key: "B", label: "Brush" },
  { id: "eraser", key: "E", label: "Eraser" },
  { id: "shape", key: "U", label: "Shapes" },
  { id: "hand", key: "H", label: "Hand" },
];

export interface Brush {
  color: string;
  size: number;
  opacity: number;
  shape: ShapeKind;
}

export const defaultBrush: Brush = { color: "#ff5a5f", size: 18, opacity: 1, shape: "rect" };

export type ZoomCommand = "fit" | "100" | "in" | "out";

// ---- Home --------------------------------------------------------------------------

export function relativeTime(t: number, now = Date.now()): string {
  const s = (now - t) / 1000;
  if (s < 60) return "just now";
  if (s < 3600) return `${Math.round(s / 60)} min ago`;
  if (s < 86400) return `${Math.round(s / 3600)} h ago`;
  return new Date(t).toLocaleDateString();
}

export function remixList(memes: readonly Meme[], query: string): Meme[] {
  if (query.trim()) return searchMemes([...memes], query).slice(0, 24);
  return [...memes]
    .sort(
      (a, b) =>
        Number(!!b.template) - Number(!!a.template) || (b.useCount ?? 0) - (a.useCount ?? 0) || b.createdAt - a.createdAt,
    )
    .slice(0, 24);
}

export function collageDoc(memes: readonly MemeSource[]): StudioDoc {
  const doc = newStudioDoc(1080, 1080, "#ffffff", "Collage");
  const layers = memes.slice(0, 4).map((m, k) => {
    const layer = imageLayerFromMeme(m, doc, { x: 270 + 540 * (k % 2), y: 270 + 540 * Math.floor(k / 2) });
    const s = Math.min(500 / (m.width || 500), 500 / (m.height || 500));
    return { ...layer, t: { ...layer.t, scaleX: s, scaleY: s }, ...standInFor(m, s, { kind: "fit", w: 500, h: 500, grow: true }) };
  });
  return { ...doc, layers };
}

// ---- View ----------------------------------------------------------------------------

export interface View {
  zoom: number;
  ox: number;
  oy: number;
}

export const MIN_ZOOM = 0.05;
export const MAX_ZOOM = 8;

const clampZoom = (z: number) => Math.max(MIN_ZOOM, Math.min(MAX_ZOOM, z));

export function fitView(vw: number, vh: number, W: number, H: number): View {
  const zoom = Math.min((vw - 80) / W, (vh - 80) / H, 2);
  return { zoom, ox: (vw - W * zoom) / 2, oy: (vh - H * zoom) / 2 };
}

export function zoomAbout(view: View, z: number, px: number, py: number): View {
  return { zoom: z, ox: px - ((px - view.ox) * z) / view.zoom, oy: py - ((py - view.oy) * z) / view.zoom };
}

export function zoomCommand(view: View, detail: ZoomCommand, vw: number, vh: number, W: number, H: number): View {
  if (detail === "fit") return fitView(vw, vh, W, H);
  const z = detail === "100" ? 1 : detail === "in" ? Math.min(MAX_ZOOM, view.zoom * 1.25) : Math.max(MIN_ZOOM, view.zoom * 0.8);
  return zoomAbout(view, z, vw / 2, vh / 2);
}

export function wheelView(
  view: View,
  e: { deltaX: number; deltaY: number; ctrl: boolean; shift: boolean },
  px: number,
  py: number,
): View {
  if (e.ctrl) return zoomAbout(view, clampZoom(view.zoom * Math.exp(-e.deltaY * 0.0015)), px, py);
  if (e.shift) return { ...view, ox: view.ox - e.deltaY };
  return { ...view, ox: view.ox - e.deltaX, oy: view.oy - e.deltaY };
}

// ---- Gestures ---------------------------------------------------------------------------

/** A moved centre, snapped to the page's centre lines within 8 screen pixels unless Alt is held. */
export function snapMove(x: number, y: number, W: number, H: number, zoom: number, alt: boolean): Point {
  if (alt) return { x, y };
  const reach = 8 / zoom;
  return { x: Math.abs(x - W / 2) < reach ? W / 2 : x, y: Math.abs(y - H / 2) < reach ? H / 2 : y };
}

export function snapRotation(angle: number, shift: boolean): number {
  if (shift) return Math.round(angle / 15) * 15 || 0;
  const rest = ((angle % 90) + 90) % 90;
  return rest < 2 || rest > 88 ? Math.round(angle / 90) * 90 || 0 : angle;
}

export function rotationKnob(corners: readonly Point[]): Point {
  const top = { x: (corners[0].x + corners[1].x) / 2, y: (corners[0].y + corners[1].y) / 2 };
  const centre = { x: (corners[0].x + corners[2].x) / 2, y: (corners[0].y + corners[2].y) / 2 };
  const dx = top.x - centre.x;
  const dy = top.y - centre.y;
  const d = Math.hypot(dx, dy);
  if (d === 0) return top;
  return { x: top.x + (dx / d) * 28, y: top.y + (dy / d) * 28 };
}

/** A shape dragged from a start point: its centre and signed size. */
export function shapeDrag(start: Point, p: Point, shape: ShapeKind, shift: boolean) {
  let dx = p.x - start.x;
  let dy = p.y - start.y;
  if (shift && (shape === "rect" || shape === "ellipse")) {
    const m = Math.max(Math.abs(dx), Math.abs(dy));
    dx = dx < 0 ? -m : m;
    dy = dy < 0 ? -m : m;
  }
  const line = shape === "line" || shape === "arrow";
  return { x: start.x + dx / 2, y: start.y + dy / 2, w: line ? dx : Math.abs(dx), h: line ? dy : Math.abs(dy) };
}

/** The size a shape gets from a click: a quarter of the smaller page side. */
export function clickShapeSize(shape: ShapeKind, W: number, H: number) {
  const n = 0.25 * Math.min(W, H);
  return { w: n, h: shape === "line" || shape === "arrow" ? 0.4 * n : n };
}

// ---- Properties ------------------------------------------------------------------------

export const blendLabels: Record<string, string> = {
  "source-over": "Normal",
  multiply: "Multiply",
  screen: "Screen",
  overlay: "Overlay",
  darken: "Darken",
  lighten: "Lighten",
  "color-dodge": "Dodge",
  "color-burn": "Burn",
  difference: "Difference",
  exclusion: "Exclusion",
  hue: "Hue",
  color: "Colour",
  luminosity: "Luminosity",
};

export const looksPresets: readonly { label: string; values: Partial<Adjust> }[] = [
  { label: "Original", values: {} },
  { label: "B&W", values: { grayscale: 100, contrast: 120 } },
  { label: "Vintage", values: { sepia: 70, contrast: 90, brightness: 105, saturate: 80 } },
  { label: "Deep fried", values: { saturate: 400, contrast: 220, brightness: 115 } },
  { label: "Cursed", values: { hue: 180, saturate: 160, contrast: 130 } },
  { label: "Negative", values: { invert: 100 } },
  { label: "Washed", values: { contrast: 70, brightness: 120, saturate: 60 } },
  { label: "Pixel", values: { pixelate: 30 } },
];

export function lookOf(values: Partial<Adjust>): Adjust {
  return { ...defaultAdjust, ...values };
}

export function lookPressed(adjust: Adjust, values: Partial<Adjust>): boolean {
  const look = lookOf(values);
  return (Object.keys(defaultAdjust) as (keyof Adjust)[]).every((k) => adjust[k] === look[k]);
}

export const adjustSliders: readonly { field: keyof Adjust; label: string; min: number; max: number }[] = [
  { field: "brightness", label: "Brightness", min: 0, max: 250 },
  { field: "contrast", label: "Contrast", min: 0, max: 300 },
  { field: "saturate", label: "Saturation", min: 0, max: 500 },
  { field: "hue", label: "Hue", min: -180, max: 180 },
  { field: "blur", label: "Blur", min: 0, max: 30 },
  { field: "grayscale", label: "Grey", min: 0, max: 100 },
  { field: "sepia", label: "Sepia", min: 0, max: 100 },
  { field: "invert", label: "Invert", min: 0, max: 100 },
  { field: "pixelate", label: "Pixelate", min: 0, max: 80 },
];

export const pageSizePresets: readonly { label: string; width: number; height: number }[] = [
  { label: "Square", ...pageSizes.square },
  { label: "Wide", ...pageSizes.wide },
  { label: "Story", ...pageSizes.story },
  { label: "Classic", ...pageSizes.classic },
];

export function clampPageSide(text: string): number {
  const n = Number(text);
  return Math.max(16, Math.min(4096, Number.isFinite(n) ? n : 0));
}

/** Both scales at a new magnitude, each keeping its sign, so a mirrored layer stays mirrored. */
export function signedScale(t: { scaleX: number; scaleY: number }, v: number) {
  return { scaleX: t.scaleX < 0 ? -v : v, scaleY: t.scaleY < 0 ? -v : v };
}

export function chooseStyle(current: CaptionSlot, styleName: string): CaptionSlot {
  const defaults = newSlot(styleName);
  if (!defaults) return current;
  return {
    ...defaults,
    id: current.id,
    x: 0.5,
    y: 0.5,
    valign: "middle",
    rotation: 0,
    autoSize: false,
    w: current.w,
    size: current.size,
    anchor: defaults.anchor ? { x: 0.62, y: 0.7 } : null,
  };
}

export function setOutlineWidth(style: CaptionSlot, v: number): CaptionSlot {
  const effects = style.effects ?? [];
  const old = effects.find((e) => e.kind === "outline");
  const rest = effects.filter((e) => e.kind !== "outline");
  const color = old && old.kind === "outline" ? old.color : "#000000";
  return { ...style, effects: v > 0 ? [{ kind: "outline", width: v, color }, ...rest] : rest };
}

export function toggleEffect(style: CaptionSlot, kind: "shadow" | "glow"): CaptionSlot {
  const effects = style.effects ?? [];
  if (effects.some((e) => e.kind === kind)) return { ...style, effects: effects.filter((e) => e.kind !== kind) };
  const added: Effect =
    kind === "shadow"
      ? { kind: "shadow", dx: 0, dy: 6, blur: 10, color: "rgba(0,0,0,.55)" }
      : { kind: "glow", radius: 12, color: "#ffec4f" };
  return { ...style, effects: [...effects, added] };
}

export function chooseBubble(style: CaptionSlot, shape: string): CaptionSlot {
  return {
    ...style,
    shape,
    anchor: shape === "none" ? null : (style.anchor ?? { x: 0.62, y: 0.7 }),
    tail: style.tail ?? (shape === "none" ? style.tail : { width: 0.05, curve: 0 }),
  };
}
