// The Studio document's edits: each a plain function from a document (or a layer) to the
// next, which the editor records as one step of its history.
import type { Effect } from "../render/effects";
import type { MemeSource, StudioDoc, StudioLayer } from "./model/document";
import { fitScale } from "./model/geometry";
import type { ImageLayer, PictureKind } from "./model/image";
import type { LayerTransform, Point } from "./model/layer";
import { imageLayerFromMeme, memeSize, newLayerId, standInFor } from "./model/make";
import { textBoxSize } from "./model/measure";
import type { TextLayer } from "./model/text";

// ---- Layers -------------------------------------------------------------------------

/** Fields to merge over a layer, or a function of the layer (and the document it is in) giving them. */
export type LayerPatch = Partial<StudioLayer> | ((layer: StudioLayer, doc: StudioDoc) => Partial<StudioLayer>);

export function updateLayer(doc: StudioDoc, id: string, patch: LayerPatch): StudioDoc {
  return {
    ...doc,
    layers: doc.layers.map((layer) =>
      layer.id === id ? ({ ...layer, ...(typeof patch === "function" ? patch(layer, doc) : patch) } as StudioLayer) : layer,
    ),
  };
}

export function removeLayer(doc: StudioDoc, id: string): StudioDoc {
  return { ...doc, layers: doc.layers.filter((layer) => layer.id !== id) };
}

export function insertLayer(doc: StudioDoc, layer: StudioLayer, aboveId?: string | null): StudioDoc {
  const index = aboveId ? doc.layers.findIndex((l) => l.id === aboveId) : -1;
  const layers = [...doc.layers];
  if (index < 0) layers.push(layer);
  else layers.splice(index + 1, 0, layer);
  return { ...doc, layers };
}

// The copy is placed directly above its original; the caller selects the returned id.
export function duplicateLayer(doc: StudioDoc, id: string): { doc: StudioDoc; id: string | null } {
  const original = doc.layers.find((l) => l.id === id);
  if (!original) return { doc, id: null };
  const copy = structuredClone(original);
  copy.id = newLayerId("l");
  copy.name = `${original.name} copy`;
  copy.t = { ...copy.t, x: copy.t.x + 20, y: copy.t.y + 20 };
  return { doc: insertLayer(doc, copy, original.id), id: copy.id };
}

export function toggleVisible(doc: StudioDoc, id: string): StudioDoc {
  return updateLayer(doc, id, (layer) => ({ visible: !layer.visible }));
}

export function toggleLocked(doc: StudioDoc, id: string): StudioDoc {
  return updateLayer(doc, id, (layer) => ({ locked: !layer.locked }));
}

/** The document itself when the entry leaves the name as it was, so no step is recorded. */
export function renameLayer(doc: StudioDoc, id: string, entered: string): StudioDoc {
  const name = entered.trim();
  const layer = doc.layers.find((l) => l.id === id);
  if (!layer || !name || name === layer.name) return doc;
  return updateLayer(doc, id, { name });
}

// ---- Pictures -----------------------------------------------------------------------

export function fillPanel(layer: ImageLayer, meme: MemeSource): ImageLayer {
  const { w, h } = memeSize(meme);
  const frame = layer.frame ?? { x: layer.t.x - layer.w / 2, y: layer.t.y - layer.h / 2, w: layer.w, h: layer.h };
  const scale = fitScale(w, h, frame.w, frame.h, true);
  const { standIn: _, ...rest } = layer;
  return {
    ...rest,
    ...standInFor(meme, scale, { kind: "cover" }),
    name: meme.title || layer.name,
    memeId: meme.id,
    path: meme.path,
    mediaKind: meme.kind as PictureKind,
    mime: meme.mime,
    w,
    h,
    mask: null,
    t: { x: frame.x + frame.w / 2, y: frame.y + frame.h / 2, scaleX: scale, scaleY: scale, rotation: 0 },
  };
}

/** The document after placing a meme, and the layer to select; the doc is unchanged when nothing happens. */
export function placeMemeEdit(
  doc: StudioDoc,
  meme: MemeSource,
  point: Point | null,
  target: string | null,
  selected: string | null,
): { doc: StudioDoc; selected: string } {
  const layerOf = (id: string | null) =>
    id ? doc.layers.find((l): l is ImageLayer => l.id === id && l.kind === "image") : undefined;
  let into = layerOf(target);
  if (!into && !point) {
    const sel = layerOf(selected);
    if (sel && sel.frame && !sel.path) into = sel;
  }
  if (into) {
    const old = into;
    const replaced: ImageLayer = old.frame
      ? fillPanel(old, meme)
      : (() => {
          const { w, h } = memeSize(meme);
          const box = { w: old.w * Math.abs(old.t.scaleX), h: old.h * Math.abs(old.t.scaleY) };
          const scale = fitScale(w, h, box.w, box.h);
          const { standIn: _, ...rest } = old;
          return {
            ...rest,
            ...standInFor(meme, scale, { kind: "fit", ...box, grow: true }),
            memeId: meme.id,
            path: meme.path,
            mediaKind: meme.kind as ImageLayer["mediaKind"],
            mime: meme.mime,
            w,
            h,
            mask: null,
            name: meme.title || old.name,
            t: { ...old.t, scaleX: scale, scaleY: scale },
          };
        })();
    // Replaced whole: nothing of the old picture's stand-in may stay.
    return { doc: { ...doc, layers: doc.layers.map((l) => (l.id === old.id ? replaced : l)) }, selected: old.id };
  }
  const layer = imageLayerFromMeme(meme, doc, point ?? undefined);
  return { doc: insertLayer(doc, layer), selected: layer.id };
}

// ---- Text -------------------------------------------------------------------------

const radians = (degrees: number) => (degrees * Math.PI) / 180;

function valignShift(valign: string | undefined, grow: number): number {
  if (valign === "top") return grow / 2;
  if (valign === "bottom") return -grow / 2;
  return 0;
}

export function textEditPatch(
  layer: TextLayer,
  doc: StudioDoc,
  newText: string,
): { text: string; t: LayerTransform } {
  const h0 = textBoxSize(layer, doc).h * layer.t.scaleY;
  const h1 = textBoxSize({ ...layer, text: newText }, doc).h * layer.t.scaleY;
  const s = valignShift(layer.style.valign, h1 - h0);
  const r = radians(layer.t.rotation);
  return { text: newText, t: { ...layer.t, x: layer.t.x - s * Math.sin(r), y: layer.t.y + s * Math.cos(r) } };
}

/** A text layer's scale baked into its style, so the words stay sharp at their new size. */
export function bakeTextScale(layer: TextLayer): TextLayer {
  const r = layer.t.scaleX;
  const s = layer.style;
  const effects = (s.effects ?? []).map((e): Effect => {
    if (e.kind === "outline") return { ...e, width: e.width * r };
    if (e.kind === "shadow") return { ...e, dx: e.dx * r, dy: e.dy * r, blur: e.blur * r };
    return { ...e, radius: e.radius * r };
  });
  return {
    ...layer,
    style: {
      ...s,
      size: s.size * r,
      padding: s.padding * r,
      w: Math.min(3, s.w * r),
      tail: s.tail ? { width: s.tail.width * r, curve: s.tail.curve * r } : null,
      anchor: s.anchor ? { x: 0.5 + (s.anchor.x - 0.5) * r, y: 0.5 + (s.anchor.y - 0.5) * r } : null,
      effects,
    },
    t: { ...layer.t, scaleX: 1, scaleY: 1 },
  };
}

// ---- Page ---------------------------------------------------------------------------

/** The page at a new size, everything shifted to stay centred and nothing scaled. */
export function resizePage(doc: StudioDoc, W2: number, H2: number): StudioDoc {
  const dx = (W2 - doc.width) / 2;
  const dy = (H2 - doc.height) / 2;
  return {
    ...doc,
    width: Math.round(W2),
    height: Math.round(H2),
    layers: doc.layers.map((l): StudioLayer => {
      const moved = { ...l, t: { ...l.t, x: l.t.x + dx, y: l.t.y + dy } } as StudioLayer;
      if (moved.kind === "image" && moved.frame) moved.frame = { ...moved.frame, x: moved.frame.x + dx, y: moved.frame.y + dy };
      return moved;
    }),
  };
}

