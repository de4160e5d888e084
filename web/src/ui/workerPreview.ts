// Template previews drawn in a worker: the layout and painting, the slow part of a preview,
// run off the page's thread, which only copies the finished pixels onto its canvas. So a
// key typed while a preview is drawn is handled at once. The worker paints with the same
// code and the same font files, so the picture is the page's own, pixel for pixel. It gets
// the poster at the size of the preview's picture, never a large picture whole; should the
// worker fail, the drawings waiting for it and every later one are made on the page.
import PreviewWorker from "../render/previewWorker?worker&inline";
import { previewSize } from "../render/kit";
import type { PosterSource } from "../render/media";
import { posterAt, samePlace, type FaceRule, type PictureRect, type Size, type ToPage, type ToWorker } from "../render/previewProtocol";
import type { CaptionTemplate, Words } from "../render/template";

export interface PreviewRequest {
  poster: PosterSource;
  template: CaptionTemplate;
  words: Words;
}

export interface PreviewDrawer {
  /** Asks for a preview; while one is being drawn only the newest ask waits for its turn. */
  want(request: PreviewRequest): void;
  stop(): void;
}

/** Whether this engine can draw previews in a worker. */
export function canDrawInWorker(): boolean {
  return typeof Worker !== "undefined" && typeof OffscreenCanvas !== "undefined" && typeof createImageBitmap === "function";
}

/** The @font-face rules of style sheets, their addresses made absolute: a worker has no style sheets. */
export function fontFaceRules(sheets: Iterable<CSSStyleSheet>, base: string): FaceRule[] {
  const faces: FaceRule[] = [];
  for (const sheet of sheets) {
    let rules: CSSRuleList;
    try {
      rules = sheet.cssRules;
    } catch {
      continue;
    }
    for (const rule of rules) {
      if (!(rule instanceof CSSFontFaceRule)) continue;
      const s = rule.style;
      const from = sheet.href ?? base;
      faces.push({
        family: s.getPropertyValue("font-family").trim().replace(/^["']|["']$/g, ""),
        source: s
          .getPropertyValue("src")
          .replace(/url\(\s*["']?([^"')]+)["']?\s*\)/g, (_m, url: string) => `url("${new URL(url, from).href}")`),
        weight: s.getPropertyValue("font-weight") || "normal",
        style: s.getPropertyValue("font-style") || "normal",
        unicodeRange: s.getPropertyValue("unicode-range") || "U+0-10FFFF",
      });
    }
  }
  return faces;
}

type DrawAsk = Omit<Extract<ToWorker, { kind: "draw" }>, "kind" | "seq">;
type DrawReply = Exclude<ToPage, { kind: "lost" }>;

interface Channel {
  /** False once the worker failed: from then on the page draws. */
  alive(): boolean;
  /** The poster in the worker, placed at `at` (see posterAt), sent when the worker has no such one. */
  poster(p: PosterSource, at: PictureRect | null): Promise<number>;
  forget(p: PosterSource): void;
  draw(m: DrawAsk): Promise<DrawReply>;
}

// One worker for the page, started with the first preview; none after one failed.
let channel: Channel | null = null;
let workerFailed = false;

/** The poster as a bitmap: whole, or scaled into its place `at` as the page's own preview draws it. */
function bitmapOf(p: PosterSource, at: PictureRect | null): Promise<ImageBitmap> {
  if (!at) return createImageBitmap(p.source);
  const surface = new OffscreenCanvas(at.width, at.top + at.height);
  const ctx = surface.getContext("2d");
  if (!ctx) return Promise.reject(new Error("2d context unavailable on OffscreenCanvas"));
  ctx.drawImage(p.source, 0, at.top, at.width, at.height);
  return Promise.resolve(surface.transferToImageBitmap());
}

function open(): Channel | null {
  if (workerFailed) return null;
  if (channel) return channel;
  let worker: Worker;
  try {
    worker = new PreviewWorker();
  } catch {
    workerFailed = true;
    return null;
  }
  const replies = new Map<number, (m: DrawReply) => void>();
  const posters = new WeakMap<PosterSource, { at: PictureRect | null; id: Promise<number> }>();
  let seq = 0;
  let posterIds = 0;
  let alive = true;
  // A worker that failed once is not trusted again: every waiting drawing is answered, so
  // its preview is drawn on the page instead of waiting for ever.
  const fail = (message: string) => {
    if (!alive) return;
    alive = false;
    workerFailed = true;
    channel = null;
    worker.terminate();
    for (const [n, done] of replies) done({ kind: "failed", seq: n, message });
    replies.clear();
  };
  worker.onmessage = (e: MessageEvent<ToPage>) => {
    const m = e.data;
    if (m.kind === "lost") return fail(m.message);
    const done = replies.get(m.seq);
    replies.delete(m.seq);
    if (done) done(m);
    else if (m.kind === "drawn") m.bitmap.close();
  };
  worker.onerror = (e: ErrorEvent) => fail(e.message || "The preview's worker stopped.");
  worker.onmessageerror = () => fail("A preview from the worker could not be read.");
  const forget = (p: PosterSource) => {
    const held = posters.get(p);
    posters.delete(p);
    held?.id.then((n) => alive && worker.postMessage({ kind: "forget", id: n } satisfies ToWorker)).catch(() => {});
  };
  worker.postMessage({ kind: "fonts", faces: fontFaceRules(document.styleSheets, location.href) } satisfies ToWorker);
  channel = {
    alive: () => alive,
    poster(p, at) {
      const held = posters.get(p);
      if (held && samePlace(held.at, at)) return held.id;
      // One bitmap of a poster at a time: the one for the place before goes.
      if (held) forget(p);
      const n = ++posterIds;
      const id = bitmapOf(p, at).then((bitmap) => {
        worker.postMessage({ kind: "poster", id: n, bitmap, at } satisfies ToWorker, [bitmap]);
        return n;
      });
      const entry = { at, id };
      posters.set(p, entry);
      id.catch(() => {
        if (posters.get(p) === entry) posters.delete(p);
      });
      return id;
    },
    forget,
    draw(m) {
      const n = ++seq;
      if (!alive) return Promise.resolve({ kind: "failed", seq: n, message: "The preview's worker stopped." });
      return new Promise((resolve) => {
        replies.set(n, resolve);
        worker.postMessage({ kind: "draw", seq: n, ...m } satisfies ToWorker);
      });
    },
  };
  return channel;
}

/** Where the picture of a preview without a caption bar lies, in device pixels: the first guess. */
function fittedPicture(poster: Size, box: Size, dpr: number): PictureRect {
  const css = previewSize(poster.width, poster.height, box.width, box.height);
  return { width: Math.max(1, Math.round(css.width * dpr)), height: Math.max(1, Math.round(css.height * dpr)), top: 0 };
}

function show(canvas: HTMLCanvasElement, bitmap: ImageBitmap, dpr: number): void {
  if (canvas.width !== bitmap.width) canvas.width = bitmap.width;
  if (canvas.height !== bitmap.height) canvas.height = bitmap.height;
  canvas.style.width = `${bitmap.width / dpr}px`;
  canvas.style.height = `${bitmap.height / dpr}px`;
  const ctx = canvas.getContext("2d");
  if (ctx) {
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.drawImage(bitmap, 0, 0);
  }
  bitmap.close();
}

/**
 * Previews drawn in the worker onto the canvas `target` gives, fitted to the box `box` gives
 * (both read when a drawing starts). An ask the worker cannot draw goes to `fallback`.
 */
export function workerPreview(
  target: () => HTMLCanvasElement | null,
  box: () => Size | null,
  fallback: (request: PreviewRequest) => void,
): PreviewDrawer {
  const worker = open();
  const used = new Set<PosterSource>();
  // Where the picture lay at the last drawing, of which poster in which box: under a
  // caption bar, and smaller than the box.
  let last: { poster: PosterSource; box: Size; picture: PictureRect } | null = null;
  let latest: PreviewRequest | null = null;
  let busy = false;
  let stopped = false;
  const draw = async (to: Channel, request: PreviewRequest): Promise<void> => {
    const size = box();
    if (!size) return;
    const dpr = window.devicePixelRatio || 1;
    const same = last?.poster === request.poster && last.box.width === size.width && last.box.height === size.height;
    let picture = same && last ? last.picture : fittedPicture(request.poster, size, dpr);
    // The bar's words move the picture and change its size: the worker says so, and is sent the poster again.
    for (let round = 0; round < 3 && to.alive(); round++) {
      used.add(request.poster);
      const posterId = await to.poster(request.poster, posterAt(request.poster, picture));
      const reply = await to.draw({
        posterId,
        poster: { width: request.poster.width, height: request.poster.height },
        template: request.template,
        words: request.words,
        boxWidth: size.width,
        boxHeight: size.height,
        dpr,
      });
      if (reply.kind === "resize") {
        picture = reply.picture;
        continue;
      }
      if (reply.kind === "failed") break;
      last = { poster: request.poster, box: size, picture };
      const canvas = target();
      if (stopped || !canvas) reply.bitmap.close();
      else show(canvas, reply.bitmap, dpr);
      return;
    }
    if (!stopped) fallback(request);
  };
  const next = async (): Promise<void> => {
    if (busy || stopped || !latest) return;
    const request = latest;
    latest = null;
    busy = true;
    try {
      if (worker?.alive()) await draw(worker, request);
      else fallback(request);
    } catch {
      if (!stopped) fallback(request);
    } finally {
      busy = false;
      void next();
    }
  };
  return {
    want(request) {
      // A video's frame is not handed to a worker reliably by this engine: it stays on the page.
      if (request.poster.source instanceof HTMLVideoElement) {
        latest = null;
        fallback(request);
        return;
      }
      latest = request;
      void next();
    },
    stop() {
      stopped = true;
      latest = null;
      if (worker?.alive()) for (const p of used) worker.forget(p);
    },
  };
}
