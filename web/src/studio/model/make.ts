// Making documents and layers, each with a fresh id and its kind's defaults.
import { newSlot } from "../../render/template";
import type { CaptionSlot } from "../../render/template";
import type { MemeSource, StudioDoc } from "./document";
import { fitScale } from "./geometry";
import { defaultAdjust, STAND_IN } from "./image";
import type { ImageLayer, PictureKind, StandIn, StandInFit } from "./image";
import type { LayerBase, Point, Rect, Size } from "./layer";
import type { PaintLayer } from "./paint";
import type { ShapeKind, ShapeLayer } from "./shape";
import type { TextLayer } from "./text";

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
  return { w: meme.width || STAND_IN, h: meme.height || STAND_IN };
}

/** A picture of `meme` placed at `scale` by `fit`: marked as a stand-in when its size was not stored. */
export function standInFor(meme: MemeSource, scale: number, fit: StandInFit): { standIn?: StandIn } {
  return meme.width && meme.height ? {} : { standIn: { scale, fit } };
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
    ...standInFor(meme, scale, frame ? { kind: "cover" } : { kind: "fit", w: 0.9 * doc.width, h: 0.9 * doc.height, grow: false }),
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
