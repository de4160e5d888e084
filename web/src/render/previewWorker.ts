// The worker side of the compose preview (ui/workerPreview.ts): lays out and paints a
// template preview on a surface of its own and hands the pixels back, so the page's thread
// stays free for the keys.
import { PaintedParts, paintSlots, paintTemplate, type TemplateLayout } from "./captionPaint";
import { previewLayout } from "./kit";
import { posterAt, samePlace, type FaceRule, type PictureRect, type ToPage, type ToWorker } from "./previewProtocol";

interface WorkerScope {
  fonts: FontFaceSet;
  onmessage: ((e: MessageEvent<ToWorker>) => void) | null;
  onmessageerror: ((e: MessageEvent) => void) | null;
  postMessage(message: ToPage, transfer?: Transferable[]): void;
}
const scope = self as unknown as WorkerScope;

let fontsReady: Promise<unknown> = Promise.resolve();
const posters = new Map<number, { bitmap: ImageBitmap; at: PictureRect | null }>();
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
// A poster the page scaled already lies in its place on its bitmap: it is copied as it is.
function baseOf(poster: { bitmap: ImageBitmap; at: PictureRect | null }, layout: TemplateLayout): OffscreenCanvas {
  const height = layout.captionHeight + layout.frameHeight;
  const bar = layout.caption?.surface ?? null;
  const { bitmap, at } = poster;
  if (!base || base.poster !== bitmap || base.bar !== bar || base.surface.width !== layout.width || base.surface.height !== height) {
    const surface = new OffscreenCanvas(layout.width, height);
    const ctx = surface.getContext("2d");
    if (!ctx) throw new Error("2d context unavailable on OffscreenCanvas");
    paintTemplate(ctx, { ...layout, layers: [] }, at ? null : bitmap, null);
    if (at) ctx.drawImage(bitmap, 0, at.top, at.width, at.height, 0, at.top, at.width, at.height);
    base = { poster: bitmap, bar, surface };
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
  // Scaled here, the picture would not be the page's own: the page sends the poster for this place.
  const picture = { width: layout.width, height: layout.frameHeight, top: layout.captionHeight };
  if (!samePlace(poster.at, posterAt(m.poster, picture))) {
    scope.postMessage({ kind: "resize", seq: m.seq, picture });
    return;
  }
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

// A message that could not be read may have been a drawing the page waits for.
scope.onmessageerror = () => scope.postMessage({ kind: "lost", message: "A message to the preview's worker could not be read." });

scope.onmessage = (e) => {
  const m = e.data;
  if (m.kind === "fonts") addFaces(m.faces);
  else if (m.kind === "poster") posters.set(m.id, { bitmap: m.bitmap, at: m.at });
  else if (m.kind === "forget") {
    const held = posters.get(m.id);
    if (held && base?.poster === held.bitmap) base = null;
    held?.bitmap.close();
    posters.delete(m.id);
  } else {
    queue = queue
      .then(() => draw(m))
      .catch((err: unknown) => scope.postMessage({ kind: "failed", seq: m.seq, message: String(err) }));
  }
};
