// Template previews drawn in a worker: the layout and painting, the slow part of a preview,
// run off the page's thread, which only copies the finished pixels onto its canvas. So a
// key typed while a preview is drawn is handled at once. The worker paints with the same
// code and the same font files, so the picture is the page's own, pixel for pixel.
import PreviewWorker from "../render/previewWorker?worker&inline";
import type { PosterSource } from "../render/media";
import type { FaceRule, ToPage, ToWorker } from "../render/previewProtocol";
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

interface Channel {
  poster(p: PosterSource): Promise<number>;
  forget(p: PosterSource): void;
  draw(m: Omit<Extract<ToWorker, { kind: "draw" }>, "kind" | "seq">): Promise<ToPage>;
}

// One worker for the page, started with the first preview.
let channel: Channel | null = null;

function open(): Channel {
  if (channel) return channel;
  const worker: Worker = new PreviewWorker();
  const replies = new Map<number, (m: ToPage) => void>();
  const posters = new WeakMap<PosterSource, Promise<number>>();
  let seq = 0;
  let posterIds = 0;
  worker.onmessage = (e: MessageEvent<ToPage>) => {
    const done = replies.get(e.data.seq);
    replies.delete(e.data.seq);
    if (done) done(e.data);
    else if (e.data.kind === "drawn") e.data.bitmap.close();
  };
  worker.postMessage({ kind: "fonts", faces: fontFaceRules(document.styleSheets, location.href) } satisfies ToWorker);
  channel = {
    poster(p) {
      let id = posters.get(p);
      if (!id) {
        const n = ++posterIds;
        id = createImageBitmap(p.source).then((bitmap) => {
          worker.postMessage({ kind: "poster", id: n, bitmap } satisfies ToWorker, [bitmap]);
          return n;
        });
        posters.set(p, id);
        id.catch(() => posters.delete(p));
      }
      return id;
    },
    forget(p) {
      const id = posters.get(p);
      posters.delete(p);
      id?.then((n) => worker.postMessage({ kind: "forget", id: n } satisfies ToWorker)).catch(() => {});
    },
    draw(m) {
      const n = ++seq;
      return new Promise((resolve) => {
        replies.set(n, resolve);
        worker.postMessage({ kind: "draw", seq: n, ...m } satisfies ToWorker);
      });
    },
  };
  return channel;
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
  box: () => { width: number; height: number } | null,
  fallback: (request: PreviewRequest) => void,
): PreviewDrawer {
  const worker = open();
  const used = new Set<PosterSource>();
  let latest: PreviewRequest | null = null;
  let busy = false;
  let stopped = false;
  const next = async (): Promise<void> => {
    if (busy || stopped || !latest) return;
    const request = latest;
    latest = null;
    busy = true;
    try {
      const size = box();
      if (!size) return;
      used.add(request.poster);
      const posterId = await worker.poster(request.poster);
      const dpr = window.devicePixelRatio || 1;
      const reply = await worker.draw({
        posterId,
        poster: { width: request.poster.width, height: request.poster.height },
        template: request.template,
        words: request.words,
        boxWidth: size.width,
        boxHeight: size.height,
        dpr,
      });
      const canvas = target();
      if (reply.kind === "failed") {
        if (!stopped) fallback(request);
      } else if (stopped || !canvas) reply.bitmap.close();
      else show(canvas, reply.bitmap, dpr);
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
      if (!(request.poster.source instanceof HTMLImageElement)) {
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
      for (const p of used) worker.forget(p);
    },
  };
}
