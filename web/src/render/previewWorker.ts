// The worker side of the compose preview (ui/workerPreview.ts): lays out and paints a
// template preview on a surface of its own and hands the pixels back, so the page's thread
// stays free for the keys.
import { PaintedParts, paintSlots, paintTemplate, type TemplateLayout } from "./captionPaint";
import { previewLayout } from "./kit";
import type { FaceRule, ToPage, ToWorker } from "./previewProtocol";

interface WorkerScope {
  fonts: FontFaceSet;
  onmessage: ((e: MessageEvent<ToWorker>) => void) | null;
  postMessage(message: ToPage, transfer?: Transferable[]): void;
}
const scope = self as unknown as WorkerScope;

let fontsReady: Promise<unknown> = Promise.resolve();
const posters = new Map<number, ImageBitmap>();
let surface: OffscreenCanvas | null = null;
// Of a burst of keys each changes one slot: the others, and the picture at its preview size, are kept.
const parts = new PaintedParts();
let base: { poster: ImageBitmap; bar: unknown; surface: OffscreenCanvas } | null = null;
// Requests are handled one at a time, in order.
let queue: Promise<void> = Promise.resolve();

function addFaces(faces: FaceRule[]): void {
  const loading: Promise<unknown>[] = [];
  for (const f of faces) {
    try {
      const face = new FontFace(f.family, f.source, { weight: f.weight, style: f.style, unicodeRange: f.unicodeRange });
      scope.fonts.add(face);
      loading.push(face.load());
    } catch {
      // A face the engine refuses falls back as it does on the page.
    }
  }
  fontsReady = Promise.allSettled(loading);
}

// The bar and the picture under the slots, painted as paintTemplate paints them and kept
// while they stay the same: copied whole onto a cleared surface they are the same pixels.
function baseOf(poster: ImageBitmap, layout: TemplateLayout): OffscreenCanvas {
  const height = layout.captionHeight + layout.frameHeight;
  const bar = layout.caption?.surface ?? null;
  if (!base || base.poster !== poster || base.bar !== bar || base.surface.width !== layout.width || base.surface.height !== height) {
    const surface = new OffscreenCanvas(layout.width, height);
    const ctx = surface.getContext("2d");
    if (!ctx) throw new Error("2d context unavailable on OffscreenCanvas");
    paintTemplate(ctx, { ...layout, layers: [] }, poster, null);
    base = { poster, bar, surface };
  }
  return base.surface;
}

async function draw(m: Extract<ToWorker, { kind: "draw" }>): Promise<void> {
  await fontsReady;
  const poster = posters.get(m.posterId);
  if (!poster) {
    scope.postMessage({ kind: "failed", seq: m.seq, message: "The preview's picture is missing." });
    return;
  }
  const layout = previewLayout(m.poster, m.template, m.words, m.boxWidth, m.boxHeight, m.dpr, parts);
  const height = layout.captionHeight + layout.frameHeight;
  if (!surface) surface = new OffscreenCanvas(layout.width, height);
  if (surface.width !== layout.width) surface.width = layout.width;
  if (surface.height !== height) surface.height = height;
  const ctx = surface.getContext("2d");
  if (!ctx) throw new Error("2d context unavailable on OffscreenCanvas");
  ctx.clearRect(0, 0, surface.width, surface.height);
  ctx.drawImage(baseOf(poster, layout), 0, 0);
  paintSlots(ctx, layout);
  const bitmap = surface.transferToImageBitmap();
  scope.postMessage({ kind: "drawn", seq: m.seq, bitmap }, [bitmap]);
}

scope.onmessage = (e) => {
  const m = e.data;
  if (m.kind === "fonts") addFaces(m.faces);
  else if (m.kind === "poster") posters.set(m.id, m.bitmap);
  else if (m.kind === "forget") {
    if (base?.poster === posters.get(m.id)) base = null;
    posters.get(m.id)?.close();
    posters.delete(m.id);
  } else {
    queue = queue
      .then(() => draw(m))
      .catch((err: unknown) => scope.postMessage({ kind: "failed", seq: m.seq, message: String(err) }));
  }
};
