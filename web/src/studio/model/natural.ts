// A picture placed before its size was known (the library stores none for some videos and
// pictures) stands in at 512 × 512; once its media has loaded, the layer takes the media's
// own size and is fitted again as its placement would have fitted it.
import type { StudioDoc, StudioLayer } from "./document";
import { fitScale } from "./geometry";
import { standInOf } from "./image";
import type { ImageLayer, StandIn } from "./image";
import type { Size } from "./layer";
import { remixPage } from "./remix";

/** The media's own size for a layer, once it is known. */
export type NaturalSize = (layer: ImageLayer) => Size | undefined;

const close = (a: number, b: number) => Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(b));

interface Known {
  layer: ImageLayer;
  standIn: StandIn;
  size: Size;
}

function known(layer: StudioLayer, sizeOf: NaturalSize): Known | undefined {
  if (layer.kind !== "image" || layer.standIn === undefined) return undefined;
  const standIn = standInOf(layer);
  const size = standIn && sizeOf(layer);
  if (!standIn || !size || !(size.w > 0) || !(size.h > 0)) return undefined;
  return { layer, standIn, size };
}

// Whether the layer still has the scale its placement gave it: another is the user's.
const asPlaced = ({ layer, standIn }: Known) =>
  close(Math.abs(layer.t.scaleX), standIn.scale) && close(Math.abs(layer.t.scaleY), standIn.scale);

function refit(k: Known, doc: StudioDoc): ImageLayer {
  const { layer, standIn, size } = k;
  const { w, h } = size;
  const fit = standIn.fit;
  let scale: number;
  if (!asPlaced(k)) {
    // The size the user gave it bounds the picture, which keeps its place.
    scale = fitScale(w, h, layer.w * Math.abs(layer.t.scaleX), layer.h * Math.abs(layer.t.scaleY));
  } else if (fit.kind === "cover") {
    const frame = layer.frame ?? { w: layer.w * standIn.scale, h: layer.h * standIn.scale };
    scale = fitScale(w, h, frame.w, frame.h, true);
  } else if (fit.kind === "fit") {
    scale = fitScale(w, h, fit.w, fit.h);
    if (!fit.grow) scale = Math.min(1, scale);
  } else {
    scale = fitScale(w, h, doc.width, doc.height);
  }
  const { standIn: _, ...rest } = layer;
  const sign = (v: number) => (v < 0 ? -1 : 1);
  return { ...rest, w, h, t: { ...layer.t, scaleX: sign(layer.t.scaleX) * scale, scaleY: sign(layer.t.scaleY) * scale } };
}

// A remix whose page still has the stand-in's size takes the picture's shape: every layer
// keeps its place in proportion to the page.
function reshapePage(doc: StudioDoc, k: Known): StudioDoc {
  const { W, H } = remixPage(k.size.w, k.size.h);
  const kx = W / doc.width;
  const ky = H / doc.height;
  return {
    ...doc,
    width: W,
    height: H,
    layers: doc.layers.map((l): StudioLayer => {
      const moved = { ...l, t: { ...l.t, x: l.t.x * kx, y: l.t.y * ky } } as StudioLayer;
      if (moved.kind === "image" && moved.frame) {
        const f = moved.frame;
        moved.frame = { x: f.x * kx, y: f.y * ky, w: f.w * kx, h: f.h * ky };
      }
      return moved;
    }),
  };
}

/** The document with every stand-in whose media's size is known replaced; the same document when there is none. */
export function adoptNaturalSizes(doc: StudioDoc, sizeOf: NaturalSize): StudioDoc {
  const found = doc.layers.map((l) => known(l, sizeOf));
  if (!found.some(Boolean)) return doc;
  const page = found.find(
    (k) => k && k.standIn.fit.kind === "page" && k.standIn.fit.w === doc.width && k.standIn.fit.h === doc.height && asPlaced(k),
  );
  const out = page ? reshapePage(doc, page) : doc;
  return {
    ...out,
    layers: out.layers.map((layer, i) => {
      const k = found[i];
      return k ? refit({ ...k, layer: layer as ImageLayer }, out) : layer;
    }),
  };
}
