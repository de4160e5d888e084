// Where a layer lies on the page: its size, its corners, and which layer a point hits.
import type { StudioDoc, StudioLayer } from "./document";
import type { LayerTransform, Point, Size } from "./layer";
import { textBoxSize } from "./measure";

export function fitScale(w: number, h: number, W: number, H: number, cover = false): number {
  const k = cover ? Math.max(W / w, H / h) : Math.min(W / w, H / h);
  return Number.isFinite(k) && k > 0 ? k : 1;
}

export function layerSize(layer: StudioLayer, doc: StudioDoc): Size {
  switch (layer.kind) {
    case "image":
      return { w: layer.w, h: layer.h };
    case "text":
      return textBoxSize(layer, doc);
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

export function layerCorners(layer: StudioLayer, doc: StudioDoc): Point[] {
  const { w, h } = layerSize(layer, doc);
  return [
    layerToPage(layer.t, -w / 2, -h / 2),
    layerToPage(layer.t, w / 2, -h / 2),
    layerToPage(layer.t, w / 2, h / 2),
    layerToPage(layer.t, -w / 2, h / 2),
  ];
}

export function hitTestLayer(doc: StudioDoc, x: number, y: number): StudioLayer | undefined {
  for (let i = doc.layers.length - 1; i >= 0; i--) {
    const layer = doc.layers[i];
    if (!layer.visible || layer.locked || layer.kind === "paint") continue;
    if (layer.kind === "image" && layer.frame) {
      const f = layer.frame;
      if (x >= f.x && x <= f.x + f.w && y >= f.y && y <= f.y + f.h) return layer;
      continue;
    }
    const local = pageToLayer(layer.t, x, y);
    const c = 6 / Math.max(0.05, Math.abs(layer.t.scaleX));
    const { w, h } = layerSize(layer, doc);
    if (Math.abs(local.x) <= w / 2 + c && Math.abs(local.y) <= h / 2 + c) return layer;
  }
  return undefined;
}
