import type { Meme } from "../bridge/types";
import { newSlot, parseTemplate } from "../render/template";
import type { CaptionSlot, CaptionTemplate } from "../render/template";

export interface LayerTransform {
  x: number;
  y: number;
  scaleX: number;
  scaleY: number;
  rotation: number;
}

export type BlendMode =
  | "source-over"
  | "multiply"
  | "screen"
  | "overlay"
  | "darken"
  | "lighten"
  | "color-dodge"
  | "color-burn"
  | "difference"
  | "exclusion"
  | "hue"
  | "color"
  | "luminosity";

export const blendModes: readonly BlendMode[] = [
  "source-over",
  "multiply",
  "screen",
  "overlay",
  "darken",
  "lighten",
  "color-dodge",
  "color-burn",
  "difference",
  "exclusion",
  "hue",
  "color",
  "luminosity",
];

export interface Adjust {
  brightness: number;
  contrast: number;
  saturate: number;
  hue: number;
  blur: number;
  grayscale: number;
  sepia: number;
  invert: number;
  pixelate: number;
}

export const defaultAdjust: Readonly<Adjust> = Object.freeze({
  brightness: 100,
  contrast: 100,
  saturate: 100,
  hue: 0,
  blur: 0,
  grayscale: 0,
  sepia: 0,
  invert: 0,
  pixelate: 0,
});

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

interface LayerBase {
  id: string;
  name: string;
  visible: boolean;
  locked: boolean;
  opacity: number;
  blend: BlendMode;
  t: LayerTransform;
}

export type PictureKind = "image" | "gif" | "video" | "sticker";

export interface ImageLayer extends LayerBase {
  kind: "image";
  memeId: string | null;
  path: string | null;
  mediaKind: PictureKind;
  mime: string;
  w: number;
  h: number;
  adjust: Adjust;
  flipX: boolean;
  flipY: boolean;
  mask: string | null;
  frame: Rect | null;
  edge?: string | null;
}

export interface TextLayer extends LayerBase {
  kind: "text";
  text: string;
  style: CaptionSlot;
  slot: boolean;
}

export type ShapeKind = "rect" | "ellipse" | "line" | "arrow";

export interface ShapeLayer extends LayerBase {
  kind: "shape";
  shape: ShapeKind;
  w: number;
  h: number;
  fill: string | null;
  stroke: string | null;
  strokeWidth: number;
  radius: number;
}

export interface PaintLayer extends LayerBase {
  kind: "paint";
  data: string | null;
}

export type StudioLayer = ImageLayer | TextLayer | ShapeLayer | PaintLayer;

export interface StudioDoc {
  version: 1;
  id: string;
  name: string;
  width: number;
  height: number;
  background: string | null;
  layers: StudioLayer[];
  crunch: number;
}

export type MemeSource = Pick<Meme, "id" | "path" | "kind" | "mime" | "width" | "height" | "title" | "slug" | "template">;

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  w: number;
  h: number;
}

let idCounter = 0;

export function newLayerId(prefix = "l"): string {
  return prefix + Date.now().toString(36) + (idCounter++).toString(36);
}

export function newStudioDoc(
  width: number,
  height: number,
  background: string | null = "#ffffff",
  name = "Untitled meme",
): StudioDoc {
  return { version: 1, id: newLayerId("p"), name, width, height, background, layers: [], crunch: 0 };
}

export function fitScale(w: number, h: number, W: number, H: number, cover = false): number {
  const k = cover ? Math.max(W / w, H / h) : Math.min(W / w, H / h);
  return Number.isFinite(k) && k > 0 ? k : 1;
}

function base(name: string, x: number, y: number, scale = 1): LayerBase {
  return {
    id: newLayerId("l"),
    name,
    visible: true,
    locked: false,
    opacity: 1,
    blend: "source-over",
    t: { x, y, scaleX: scale, scaleY: scale, rotation: 0 },
  };
}

export function memeSize(meme: MemeSource): Size {
  return { w: meme.width || 512, h: meme.height || 512 };
}

export function imageLayerFromMeme(meme: MemeSource, doc: StudioDoc, position?: Point, frame?: Rect): ImageLayer {
  const { w, h } = memeSize(meme);
  const target = frame ?? { x: 0, y: 0, w: doc.width, h: doc.height };
  const scale = frame
    ? fitScale(w, h, frame.w, frame.h, true)
    : Math.min(1, fitScale(w, h, 0.9 * doc.width, 0.9 * doc.height));
  const at = position ?? { x: target.x + target.w / 2, y: target.y + target.h / 2 };
  return {
    ...base(meme.title || meme.slug || "Picture", at.x, at.y, scale),
    kind: "image",
    memeId: meme.id,
    path: meme.path,
    mediaKind: meme.kind as PictureKind,
    mime: meme.mime,
    w,
    h,
    adjust: { ...defaultAdjust },
    flipX: false,
    flipY: false,
    mask: null,
    frame: frame ? { ...frame } : null,
  };
}

export function emptyPanel(rect: Rect, name = "Panel"): ImageLayer {
  return {
    ...base(name, rect.x + rect.w / 2, rect.y + rect.h / 2),
    kind: "image",
    memeId: null,
    path: null,
    mediaKind: "image",
    mime: "",
    w: rect.w,
    h: rect.h,
    adjust: { ...defaultAdjust },
    flipX: false,
    flipY: false,
    mask: null,
    frame: { ...rect },
  };
}

export function textLayer(
  doc: StudioDoc,
  styleName: string,
  text: string,
  position?: Point,
  overrides: Partial<CaptionSlot> = {},
): TextLayer {
  const style = newSlot(styleName, {
    x: 0.5,
    y: 0.5,
    valign: "middle",
    rotation: 0,
    autoSize: false,
    ...overrides,
  });
  if (!style) throw new Error(`unknown caption style ${styleName}`);
  const at = position ?? { x: doc.width / 2, y: doc.height / 2 };
  return {
    ...base(text ? text.slice(0, 24) : "Text", at.x, at.y),
    kind: "text",
    text,
    style,
    slot: false,
  };
}

export function labelLayer(
  doc: StudioDoc,
  text: string,
  x: number,
  y: number,
  width: number,
  styleName = "plain",
  overrides: Partial<CaptionSlot> = {},
): TextLayer {
  return textLayer(
    doc,
    styleName,
    text,
    { x, y },
    { w: width / doc.width, size: 0.05, color: "#000000", effects: [], ...overrides },
  );
}

const shapeNames: Record<ShapeKind, string> = { rect: "Box", ellipse: "Circle", arrow: "Arrow", line: "Line" };

export function shapeLayer(doc: StudioDoc, shape: ShapeKind, rect?: Rect, color = "#ff5a5f"): ShapeLayer {
  const r = rect ?? { x: 0.35 * doc.width, y: 0.35 * doc.height, w: 0.3 * doc.width, h: 0.3 * doc.height };
  const boxed = shape === "rect";
  return {
    ...base(shapeNames[shape] ?? "Line", r.x + r.w / 2, r.y + r.h / 2),
    kind: "shape",
    shape,
    w: Math.max(4, r.w),
    h: Math.max(4, r.h),
    fill: boxed ? color : null,
    stroke: boxed ? null : color,
    strokeWidth: Math.max(4, Math.round(doc.width / 120)),
    radius: 0,
  };
}

export function drawingLayer(doc: StudioDoc): PaintLayer {
  return { ...base("Drawing", doc.width / 2, doc.height / 2), kind: "paint", data: null };
}

/**
 * Lays a caption's words out on a page of W × H and gives the box they take, in fractions
 * of the page. The caller hands it in (the page's own caption renderer), so the document's
 * rules run without a canvas.
 */
export type MeasureText = (
  slot: CaptionSlot,
  text: string,
  W: number,
  H: number,
) => { box: { w: number; h: number } } | undefined;

// Kept per measurer, so a test's fake and the page's renderer never answer for each other.
const textSizes = new WeakMap<MeasureText, Map<string, Size>>();

export function textBoxSize(layer: TextLayer, doc: StudioDoc, measure: MeasureText): Size {
  let sizes = textSizes.get(measure);
  if (!sizes) textSizes.set(measure, (sizes = new Map()));
  const key = [doc.width, doc.height, layer.text, JSON.stringify(layer.style)].join("|");
  const known = sizes.get(key);
  if (known) return known;
  const rendered = measure({ ...layer.style, valign: "middle" }, layer.text || " ", doc.width, doc.height);
  const size = rendered
    ? { w: rendered.box.w * doc.width, h: rendered.box.h * doc.height }
    : { w: 0.3 * doc.width, h: 0.08 * doc.height };
  if (sizes.size > 400) sizes.clear();
  sizes.set(key, size);
  return size;
}

export function layerSize(layer: StudioLayer, doc: StudioDoc, measure: MeasureText): Size {
  switch (layer.kind) {
    case "image":
      return { w: layer.w, h: layer.h };
    case "text":
      return textBoxSize(layer, doc, measure);
    case "shape":
      return { w: Math.max(8, Math.abs(layer.w)), h: Math.max(8, Math.abs(layer.h)) };
    default:
      return { w: doc.width, h: doc.height };
  }
}

const radians = (degrees: number) => (degrees * Math.PI) / 180;

export function pageToLayer(t: LayerTransform, x: number, y: number): Point {
  const dx = x - t.x;
  const dy = y - t.y;
  const r = -radians(t.rotation);
  const cos = Math.cos(r);
  const sin = Math.sin(r);
  return { x: (dx * cos - dy * sin) / t.scaleX, y: (dx * sin + dy * cos) / t.scaleY };
}

export function layerToPage(t: LayerTransform, lx: number, ly: number): Point {
  const sx = lx * t.scaleX;
  const sy = ly * t.scaleY;
  const r = radians(t.rotation);
  const cos = Math.cos(r);
  const sin = Math.sin(r);
  return { x: t.x + sx * cos - sy * sin, y: t.y + sx * sin + sy * cos };
}

export function layerCorners(layer: StudioLayer, doc: StudioDoc, measure: MeasureText): Point[] {
  const { w, h } = layerSize(layer, doc, measure);
  return [
    layerToPage(layer.t, -w / 2, -h / 2),
    layerToPage(layer.t, w / 2, -h / 2),
    layerToPage(layer.t, w / 2, h / 2),
    layerToPage(layer.t, -w / 2, h / 2),
  ];
}

export function hitTestLayer(doc: StudioDoc, x: number, y: number, measure: MeasureText): StudioLayer | undefined {
  for (let i = doc.layers.length - 1; i >= 0; i--) {
    const layer = doc.layers[i];
    if (!isStudioLayer(layer) || !layer.visible || layer.locked || layer.kind === "paint") continue;
    if (layer.kind === "image" && layer.frame) {
      const f = layer.frame;
      if (x >= f.x && x <= f.x + f.w && y >= f.y && y <= f.y + f.h) return layer;
      continue;
    }
    const local = pageToLayer(layer.t, x, y);
    const c = 6 / Math.max(0.05, Math.abs(layer.t.scaleX));
    const { w, h } = layerSize(layer, doc, measure);
    if (Math.abs(local.x) <= w / 2 + c && Math.abs(local.y) <= h / 2 + c) return layer;
  }
  return undefined;
}

export function remixToDoc(meme: MemeSource, measure: MeasureText): StudioDoc {
  const W = Math.min(meme.width || 1000, 2000);
  const H = Math.round(((meme.height || 1000) * W) / (meme.width || 1000));
  const doc = newStudioDoc(
    W,
    H,
    meme.kind === "sticker" ? null : "#ffffff",
    meme.title ? `${meme.title} remix` : "Remix",
  );
  const picture = imageLayerFromMeme(meme, doc);
  const fill = meme.width ? W / meme.width : 1;
  const layers: StudioLayer[] = [{ ...picture, t: { ...picture.t, scaleX: fill, scaleY: fill } }];
  const template = parseTemplate(meme.template);
  for (const stored of template?.layers ?? []) {
    // A style this version does not know still gets the classic look rather than losing its words.
    const styleName = newSlot(stored.style, {}) ? stored.style : "classic";
    const slot = { ...newSlot(styleName, {}), ...stored, style: styleName } as CaptionSlot;
    const made = textLayer(doc, styleName, slot.hint || "Words", undefined, { ...slot, x: 0.5, y: 0.5, rotation: 0 });
    const a = textBoxSize(made, doc, measure).h;
    const o = slot.valign === "top" ? a / 2 : slot.valign === "bottom" ? -a / 2 : 0;
    const style = slot.anchor
      ? { ...made.style, anchor: { x: 0.5 + slot.anchor.x - slot.x, y: 0.5 + slot.anchor.y - slot.y - o / H } }
      : made.style;
    layers.push({
      ...made,
      style,
      slot: true,
      t: { x: slot.x * W, y: slot.y * H + o, scaleX: 1, scaleY: 1, rotation: slot.rotation },
    });
  }
  return { ...doc, layers };
}

export function docToTemplate(doc: StudioDoc, measure: MeasureText): CaptionTemplate | undefined {
  const places = doc.layers.filter(
    (layer): layer is TextLayer => isStudioLayer(layer) && layer.kind === "text" && layer.slot && layer.visible,
  );
  if (places.length === 0) return undefined;
  const W = doc.width;
  const H = doc.height;
  const layers = places.map((layer): CaptionSlot => {
    const { style, t } = layer;
    const n = t.scaleX;
    const v = style.valign === "top" || style.valign === "bottom" ? style.valign : "middle";
    const a = (textBoxSize(layer, doc, measure).h / 2) * n;
    const yE = v === "top" ? t.y - a : v === "bottom" ? t.y + a : t.y;
    return {
      ...style,
      id: layer.id,
      hint: layer.text || style.hint,
      x: t.x / W,
      y: yE / H,
      valign: v,
      rotation: t.rotation,
      w: style.w * n,
      size: style.size * n,
      padding: style.padding * n,
      anchor: style.anchor
        ? { x: (t.x + (style.anchor.x - 0.5) * W * n) / W, y: (t.y + (style.anchor.y - 0.5) * H * n) / H }
        : null,
      tail: style.tail ? { width: style.tail.width * n, curve: style.tail.curve * n } : null,
    };
  });
  return { version: 1, caption: null, layers };
}

export function parseStudioDoc(text: string | null | undefined): StudioDoc | undefined {
  if (typeof text !== "string") return undefined;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) return undefined;
  const doc = value as Record<string, unknown>;
  if (doc.version !== 1 || !Array.isArray(doc.layers)) return undefined;
  return value as StudioDoc;
}

// Stored documents are checked only for their version and layer list, so whoever paints
// or measures a layer asks this first and passes over one it cannot read.
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const textOrNull = (v: unknown) => v === null || typeof v === "string";

function validTransform(t: unknown): t is LayerTransform {
  if (!t || typeof t !== "object") return false;
  const r = t as Record<string, unknown>;
  return finite(r.x) && finite(r.y) && finite(r.scaleX) && finite(r.scaleY) && finite(r.rotation);
}

function validRect(f: unknown): f is Rect {
  if (!f || typeof f !== "object") return false;
  const r = f as Record<string, unknown>;
  return finite(r.x) && finite(r.y) && finite(r.w) && finite(r.h);
}

export function isStudioLayer(value: unknown): value is StudioLayer {
  if (!value || typeof value !== "object") return false;
  const l = value as Record<string, unknown>;
  if (typeof l.id !== "string" || !validTransform(l.t)) return false;
  if (l.opacity !== undefined && !finite(l.opacity)) return false;
  if (l.blend !== undefined && typeof l.blend !== "string") return false;
  switch (l.kind) {
    case "image": {
      const adjust = l.adjust as Record<string, unknown> | null | undefined;
      return (
        finite(l.w) &&
        finite(l.h) &&
        textOrNull(l.path ?? null) &&
        textOrNull(l.mask ?? null) &&
        (l.frame === null || l.frame === undefined || validRect(l.frame)) &&
        (l.edge === undefined || textOrNull(l.edge)) &&
        !!adjust &&
        typeof adjust === "object" &&
        Object.keys(defaultAdjust).every((key) => finite(adjust[key]))
      );
    }
    case "text": {
      const style = l.style as Record<string, unknown> | null | undefined;
      return (
        typeof l.text === "string" &&
        !!style &&
        typeof style === "object" &&
        finite(style.w) &&
        finite(style.size) &&
        Array.isArray(style.effects ?? [])
      );
    }
    case "shape":
      return (
        typeof l.shape === "string" &&
        finite(l.w) &&
        finite(l.h) &&
        finite(l.strokeWidth) &&
        textOrNull(l.fill ?? null) &&
        textOrNull(l.stroke ?? null)
      );
    case "paint":
      return textOrNull(l.data ?? null);
    default:
      return false;
  }
}

// Masks and drawings are drawn as image addresses: only picture data, or a stroke canvas held in memory.
export function isRasterKey(key: unknown): key is string {
  return typeof key === "string" && (key.startsWith("data:image/") || key.startsWith("live:"));
}

export function isLiveKey(key: unknown): key is string {
  return typeof key === "string" && key.startsWith("live:");
}

export interface DocMaker {
  id: string;
  name: string;
  hint: string;
  make: () => StudioDoc;
}

/** The page sizes offered, for a new page and for resizing one. */
export const pageSizes = {
  square: { width: 1080, height: 1080 },
  wide: { width: 1200, height: 675 },
  story: { width: 1080, height: 1920 },
  classic: { width: 800, height: 800 },
} as const;

type PageSize = (typeof pageSizes)[keyof typeof pageSizes];
const sizeHint = (s: PageSize) => `${s.width} × ${s.height}`;
const blankPage = (s: PageSize) => () => newStudioDoc(s.width, s.height, "#ffffff");

export const pagePresets: readonly DocMaker[] = [
  { id: "square", name: "Square", hint: sizeHint(pageSizes.square), make: blankPage(pageSizes.square) },
  { id: "wide", name: "Wide", hint: sizeHint(pageSizes.wide), make: blankPage(pageSizes.wide) },
  { id: "tall", name: "Story", hint: sizeHint(pageSizes.story), make: blankPage(pageSizes.story) },
  {
    id: "clear",
    name: "Transparent",
    hint: `${sizeHint(pageSizes.classic)} sticker`,
    make: () => newStudioDoc(pageSizes.classic.width, pageSizes.classic.height, null, "Untitled sticker"),
  },
];

function layout(name: string, width: number, height: number, build: (doc: StudioDoc) => StudioLayer[]): StudioDoc {
  const doc = newStudioDoc(width, height, "#ffffff", name);
  return { ...doc, layers: build(doc) };
}

const classicText = (doc: StudioDoc, text: string, x: number, y: number, size: number) =>
  textLayer(doc, "classic", text, { x, y }, { size });

export const classicLayouts: readonly DocMaker[] = [
  {
    id: "two-choice",
    name: "Nah / Yeah",
    hint: "Two pictures, two reactions",
    make: () =>
      layout("Nah / Yeah", 1000, 1000, (doc) => [
        emptyPanel({ x: 0, y: 0, w: 500, h: 500 }, "Top picture"),
        emptyPanel({ x: 0, y: 500, w: 500, h: 500 }, "Bottom picture"),
        labelLayer(doc, "The thing you don't want", 750, 250, 440),
        labelLayer(doc, "The thing you do", 750, 750, 440),
      ]),
  },
  {
    id: "top-bottom",
    name: "Before / After",
    hint: "Two stacked panels",
    make: () =>
      layout("Before / After", 1000, 1000, (doc) => [
        emptyPanel({ x: 0, y: 0, w: 1000, h: 500 }, "Before"),
        emptyPanel({ x: 0, y: 500, w: 1000, h: 500 }, "After"),
        classicText(doc, "Before", 500, 60, 0.08),
        classicText(doc, "After", 500, 560, 0.08),
      ]),
  },
  {
    id: "grid",
    name: "Four of a kind",
    hint: "2 × 2 grid",
    make: () =>
      layout("Four of a kind", 1000, 1000, (doc) =>
        ["Me", "Also me", "Still me", "Me again"].flatMap((words, k) => {
          const c = k % 2;
          const r = Math.floor(k / 2);
          return [
            emptyPanel({ x: 500 * c + 4, y: 500 * r + 4, w: 492, h: 492 }, `Panel ${k + 1}`),
            classicText(doc, words, 500 * c + 250, 500 * r + 450, 0.055),
          ];
        }),
      ),
  },
  {
    id: "brain",
    name: "Galaxy brain",
    hint: "Four rows, escalating",
    make: () =>
      layout("Galaxy brain", 1000, 1400, (doc) =>
        ["The obvious idea", "A better idea", "A clever idea", "Transcendence"].flatMap((words, k) => [
          emptyPanel({ x: 500, y: 350 * k, w: 500, h: 350 }, `Level ${k + 1}`),
          labelLayer(doc, words, 250, 350 * k + 175, 440),
        ]),
      ),
  },
  {
    id: "caption",
    name: "Caption on top",
    hint: "White bar, one picture",
    make: () =>
      layout("Caption on top", 1000, 1100, (doc) => [
        emptyPanel({ x: 0, y: 220, w: 1000, h: 880 }, "Picture"),
        labelLayer(doc, "When the meeting could have been an email", 500, 110, 920, "plain", {
          size: 0.055,
          weight: 600,
        }),
      ]),
  },
];
