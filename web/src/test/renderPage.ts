// Test-only entry: end-to-end tests bundle it and run it inside the real
// program's page, so the renderers are checked in the engine that ships.
// Nothing in the program imports it.
import { decompressFrames, parseGIF } from "gifuct-js";
import { GIFEncoder, applyPalette, quantize } from "gifenc";
import { backend, mediaInput, mediaUrl } from "../bridge/backend";
import type { Meme } from "../bridge/types";
import { applyEffects, applyMask, cutOutBackground, edgePresets, effectMargin, surfaceToBlob } from "../render/effects";
import { createSurface } from "../render/surface";
import { ensureFonts, loadVideo, posterSource, releaseVideo, seekVideo } from "../render/media";
import { drawTemplatePreview, templateOf } from "../render/kit";
import { renderMeme as renderMedia } from "../render/meme";
import { addBackdrop, renderSticker } from "../render/sticker";
import { layoutTemplate, paintTemplate, renderSlot } from "../render/captionPaint";
import { newSlot, topBottomTemplate, type CaptionTemplate, type Words } from "../render/template";
import { measureSlot } from "../render/textLayout";
import { slotCases } from "./slotCases";

// The page renders a meme from the addresses the bridge gives it.
const renderMeme = async (meme: Meme, ...rest: Parameters<typeof renderMedia> extends [unknown, ...infer R] ? R : never) =>
  renderMedia(await mediaInput(meme), ...rest);

function toBase64(bytes: Uint8Array): string {
  let s = "";
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const s = atob(text);
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}

async function blobBase64(blob: Blob): Promise<string> {
  return toBase64(new Uint8Array(await blob.arrayBuffer()));
}

// A still made of flat bands and blocks, the same on every run.
function scene(width: number, height: number) {
  const s = createSurface(width, height);
  const colors = ["#4f9dff", "#3dbf7a", "#ffc2d1", "#ffec4f", "#dcd0ff"];
  colors.forEach((c, i) => {
    s.ctx.fillStyle = c;
    s.ctx.fillRect(0, Math.floor((i * height) / colors.length), width, Math.ceil(height / colors.length) + 1);
  });
  s.ctx.fillStyle = "#363633";
  s.ctx.fillRect(Math.round(width * 0.4), Math.round(height * 0.35), Math.round(width * 0.2), Math.round(height * 0.3));
  return s;
}

async function decodePixels(blob: Blob) {
  const bitmap = await createImageBitmap(blob);
  const s = createSurface(bitmap.width, bitmap.height);
  s.ctx.drawImage(bitmap, 0, 0);
  return { width: bitmap.width, height: bitmap.height, data: s.ctx.getImageData(0, 0, s.width, s.height).data };
}

async function ingest(blob: Blob, options: Parameters<typeof backend.ingestBytes>[1]): Promise<Meme> {
  return backend.ingestBytes(blob, { distinct: true, ...options });
}

function gifFacts(bytes: Uint8Array) {
  const gif = parseGIF(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer);
  const frames = decompressFrames(gif, true);
  const text = Array.from(bytes.subarray(0, 2000), (b) => String.fromCharCode(b)).join("");
  const at = text.indexOf("NETSCAPE2.0");
  const loops = at >= 0 ? bytes[at + 14] | (bytes[at + 15] << 8) : null;
  return {
    width: gif.lsd.width,
    height: gif.lsd.height,
    frames: frames.length,
    delays: frames.map((f) => f.delay),
    disposals: frames.map((f) => f.disposalType),
    transparent: frames.map((f) => f.transparentIndex !== undefined),
    cornerAlpha: frames.map((f) => f.patch[3]),
    loops,
  };
}

// A small animated GIF written here: frames of flat colour, optionally with
// transparent corners, with the given delays in milliseconds.
function makeGif(delays: number[], clearCorners: boolean, w = 60, h = 40): Blob {
  const enc = GIFEncoder();
  delays.forEach((delay, i) => {
    const s = createSurface(w, h);
    s.ctx.fillStyle = ["#ff5a5f", "#4f9dff", "#3dbf7a", "#ffec4f"][i % 4];
    if (clearCorners) {
      s.ctx.beginPath();
      s.ctx.arc(w / 2, h / 2, (h * 18) / 40, 0, Math.PI * 2);
      s.ctx.fill();
    } else s.ctx.fillRect(0, 0, w, h);
    const px = s.ctx.getImageData(0, 0, w, h).data;
    const palette = quantize(px, 256, { format: "rgba4444", oneBitAlpha: true });
    const index = applyPalette(px, palette, "rgba4444");
    const clear = palette.findIndex((c) => c[3] === 0);
    enc.writeFrame(index, w, h, { palette, delay, transparent: clear >= 0, transparentIndex: Math.max(0, clear), dispose: 2 });
  });
  enc.finish();
  return new Blob([enc.bytes().slice()], { type: "image/gif" });
}

function bubbleTemplate(): CaptionTemplate {
  return { version: 1, caption: null, layers: [newSlot("bubble", { id: "b" })!] };
}

const page = {
  async fonts() {
    await ensureFonts();
    return true;
  },

  /** Pixel scenes compared against the goldens: PNG bytes as base64. */
  async scene(name: string): Promise<string> {
    await ensureFonts();
    if (name === "caption-classic" || name === "caption-bubble") {
      const classic = name === "caption-classic";
      const template = classic ? topBottomTemplate() : bubbleTemplate();
      const words = classic
        ? { [template.layers[0].id]: "when the tests pass", [template.layers[1].id]: "on the first try" }
        : { b: "Did you see that?" };
      const layout = layoutTemplate(template, words, 480, 320);
      const out = createSurface(layout.width, layout.captionHeight + layout.frameHeight);
      paintTemplate(out.ctx, layout, scene(480, 320).canvas, null);
      return blobBase64(await surfaceToBlob(out));
    }
    if (name === "edge-die-cut") {
      const margin = effectMargin(edgePresets["die-cut"]);
      const s = createSurface(120 + 2 * margin, 90 + 2 * margin);
      s.ctx.fillStyle = "#ff5a5f";
      s.ctx.beginPath();
      s.ctx.arc(margin + 45, margin + 45, 40, 0, Math.PI * 2);
      s.ctx.fill();
      s.ctx.fillStyle = "#4f9dff";
      s.ctx.fillRect(margin + 70, margin + 20, 50, 50);
      return blobBase64(await surfaceToBlob(applyEffects(s, edgePresets["die-cut"])));
    }
    if (name === "cut-out") {
      const s = createSurface(160, 120);
      s.ctx.fillStyle = "#f4f4f0";
      s.ctx.fillRect(0, 0, 160, 120);
      s.ctx.fillStyle = "#3dbf7a";
      s.ctx.beginPath();
      s.ctx.ellipse(80, 60, 45, 35, 0, 0, Math.PI * 2);
      s.ctx.fill();
      s.ctx.fillStyle = "#363633";
      s.ctx.fillRect(65, 45, 30, 30);
      const px = s.ctx.getImageData(0, 0, 160, 120);
      const pixels = { data: px.data, width: 160, height: 120 };
      const cut = applyMask(pixels, cutOutBackground(pixels), 0, 0);
      const out = createSurface(160, 120);
      out.ctx.putImageData(new ImageData(cut.data, 160, 120), 0, 0);
      return blobBase64(await surfaceToBlob(out));
    }
    throw new Error(`no scene ${name}`);
  },

  async pixel(png: string, x: number, y: number) {
    const px = await decodePixels(new Blob([fromBase64(png)], { type: "image/png" }));
    return Array.from(px.data.subarray((y * px.width + x) * 4, (y * px.width + x) * 4 + 4));
  },

  /** How far two PNGs differ: pixels off by more than 40 in a channel, and the mean difference. */
  async compare(actual: string, expected: string) {
    const a = await decodePixels(new Blob([fromBase64(actual)], { type: "image/png" }));
    const b = await decodePixels(new Blob([fromBase64(expected)], { type: "image/png" }));
    if (a.width !== b.width || a.height !== b.height) return { size: [a.width, a.height, b.width, b.height], off: 1, mean: 255 };
    let off = 0;
    let sum = 0;
    for (let i = 0; i < a.data.length; i += 4) {
      let worst = 0;
      for (let c = 0; c < 4; c++) {
        const d = Math.abs(a.data[i + c] - b.data[i + c]);
        sum += d;
        worst = Math.max(worst, d);
      }
      if (worst > 40) off++;
    }
    return { size: null, off: off / (a.width * a.height), mean: sum / a.data.length };
  },

  async stillJpeg() {
    const s = scene(2000, 1000);
    const meme = await ingest(await surfaceToBlob(s, "image/jpeg", 0.9), { name: "wide.jpg" });
    const t = topBottomTemplate();
    const out = await renderMeme(meme, t, { [t.layers[0].id]: "top" });
    const px = await decodePixels(out.blob);
    return { ext: out.ext, type: out.blob.type, animated: out.animated, width: px.width, height: px.height, kind: meme.kind };
  },

  /** What failing renders reject with: a missing picture, a file that is no GIF, a missing video. */
  async failures() {
    const t = topBottomTemplate();
    const still = await ingest(await surfaceToBlob(scene(40, 30), "image/png"), { name: "small.png" });
    const texts: string[] = [];
    for (const meme of [
      { ...still, path: still.path + ".gone" },
      { ...still, kind: "gif" as const, mime: "image/gif" },
      { ...still, kind: "video" as const, mime: "video/mp4", path: still.path + ".gone" },
    ]) {
      texts.push(await renderMeme(meme, t, { [t.layers[0].id]: "x" }).then(() => "rendered", (e: unknown) => String((e as Error).message ?? e)));
    }
    return texts;
  },

  /** A w × h PNG, blue with its last 40 rows red, captioned: the size that comes out and the colour of its bottom rows. */
  async tallStill(w: number, h: number) {
    await ensureFonts();
    const s = createSurface(w, h);
    s.ctx.fillStyle = "#4f9dff";
    s.ctx.fillRect(0, 0, w, h);
    s.ctx.fillStyle = "#ff0000";
    s.ctx.fillRect(0, h - 40, w, 40);
    const meme = await ingest(await surfaceToBlob(s, "image/png"), { name: `tall-${w}x${h}.png` });
    const t = topBottomTemplate();
    const out = await renderMeme(meme, t, { [t.layers[0].id]: "top", [t.layers[1].id]: "bottom" });
    const px = await decodePixels(out.blob);
    const at = (x: number, y: number) => Array.from(px.data.subarray((y * px.width + x) * 4, (y * px.width + x) * 4 + 4));
    return { ext: out.ext, width: px.width, height: px.height, lastRow: at(5, px.height - 1), aboveRed: at(5, px.height - 60) };
  },

  /** Captions a WebP from its bytes: what comes out, or the failure's text. */
  async webpCaption(base64: string, name: string) {
    const meme = await ingest(new Blob([fromBase64(base64)], { type: "image/webp" }), { name });
    const t = topBottomTemplate();
    return renderMeme(meme, t, { [t.layers[0].id]: "moving?" }).then(
      (out) => ({ kind: meme.kind, ext: out.ext, animated: out.animated, error: null }),
      (e: unknown) => ({ kind: meme.kind, ext: null, animated: null, error: String((e as Error).message ?? e) }),
    );
  },

  async gifCaption(delays: number[], clearCorners: boolean, bar: boolean) {
    const meme = await ingest(makeGif(delays, clearCorners), { name: clearCorners ? "clear.gif" : "solid.gif" });
    const t = topBottomTemplate();
    if (bar) t.caption = { hint: "When", color: "#ffffff", textColor: "#000000", font: "Arial, Helvetica, sans-serif", weight: 600, size: 0.06 };
    const seen: number[] = [];
    const out = await renderMeme(meme, t, { [t.layers[0].id]: "hey", caption: "when the bar" }, (f) => seen.push(f));
    const facts = gifFacts(new Uint8Array(await out.blob.arrayBuffer()));
    return { ...facts, ext: out.ext, type: out.blob.type, animated: out.animated, progress: seen, kind: meme.kind };
  },

  async videoGif(base64: string) {
    const meme = await ingest(new Blob([fromBase64(base64)], { type: "video/mp4" }), { name: "clip.mp4" });
    const t = topBottomTemplate();
    const out = await renderMeme(meme, t, { [t.layers[0].id]: "moving" });
    const facts = gifFacts(new Uint8Array(await out.blob.arrayBuffer()));
    return { ...facts, cornerAlpha: [], delays: [...new Set(facts.delays)], ext: out.ext, kind: meme.kind };
  },

  /** A 300 × 200 photo-like still: a flat light background around a dark object. */
  async stickerSource(title: string) {
    const s = createSurface(300, 200);
    s.ctx.fillStyle = "#f7f7f2";
    s.ctx.fillRect(0, 0, 300, 200);
    s.ctx.fillStyle = "#ff5a5f";
    s.ctx.beginPath();
    s.ctx.arc(150, 100, 60, 0, Math.PI * 2);
    s.ctx.fill();
    return ingest(await surfaceToBlob(s, "image/png"), { name: "subject.png", title, tags: ["cats"] });
  },

  /** Sizes of service stickers: trimmed with a backdrop, untrimmed, and with a blurb drawn. */
  async stickerSizes() {
    await ensureFonts();
    const art = createSurface(300, 200);
    art.ctx.fillStyle = "#ff5a5f";
    art.ctx.fillRect(0, 0, 300, 200);
    const source = { source: art.canvas, width: 300, height: 200 };
    const backdrop = addBackdrop(art, { color: "#ffffff", padding: 0.1, radius: 0.05 });
    const untrimmed = await decodePixels(await renderSticker({ artwork: { x: 0.5, y: 0.5, scale: 0.5, rotation: 0 } }, source, {}, 512, false));
    const template = {
      artwork: { x: 0.5, y: 0.3, scale: 0.4, rotation: 0 },
      effects: edgePresets["die-cut"].slice(),
      blurbs: [{ id: "t", x: 0.5, y: 0.8, w: 0.8, color: "#363633", effects: [{ kind: "outline" as const, width: 3, color: "#ffffff" }] }],
    };
    const bare = await decodePixels(await renderSticker(template, source, {}, 512, true));
    const worded = await decodePixels(await renderSticker(template, source, { t: "hello" }, 512, true));
    return {
      backdrop: [backdrop.width, backdrop.height],
      untrimmed: [untrimmed.width, untrimmed.height],
      bare: [bare.width, bare.height],
      worded: [worded.width, worded.height],
    };
  },

  async corners(meme: Meme) {
    const res = await fetch(mediaUrl(meme));
    const px = await decodePixels(await res.blob());
    const at = (x: number, y: number) => px.data[(y * px.width + x) * 4 + 3];
    return {
      width: px.width,
      height: px.height,
      corners: [at(0, 0), at(px.width - 1, 0), at(0, px.height - 1), at(px.width - 1, px.height - 1)],
      centre: at(Math.floor(px.width / 2), Math.floor(px.height / 2)),
    };
  },

  /** A meme's template preview drawn by the page itself, on a canvas in the document: its size and RGBA bytes as base64. */
  async templatePreview(meme: Meme, words: Words, boxWidth: number, boxHeight: number) {
    await ensureFonts();
    const template = templateOf(meme);
    if (!template) throw new Error("That meme has no template.");
    const poster = await posterSource(await mediaInput(meme));
    const canvas = document.createElement("canvas");
    document.body.append(canvas);
    try {
      drawTemplatePreview(canvas, poster, template, words, boxWidth, boxHeight);
      const data = canvas.getContext("2d")!.getImageData(0, 0, canvas.width, canvas.height).data;
      return { width: canvas.width, height: canvas.height, pixels: toBase64(new Uint8Array(data.buffer)) };
    } finally {
      canvas.remove();
    }
  },

  /** Each slot of the shared table measured and painted, in the engine's own fonts. */
  async slotMeasures() {
    await ensureFonts();
    return slotCases().map(([name, slot, words, W, H]) => {
      const measured = measureSlot(slot, words, W, H) ?? null;
      const drawn = renderSlot(slot, words, W, H);
      const rendered = drawn ? { half: drawn.half, x: drawn.x, y: drawn.y, rotation: drawn.rotation, box: drawn.box } : null;
      return { name, measured, rendered, side: drawn ? drawn.surface.width : null };
    });
  },
};

// ---- Benchmarks (web/bench/render-bench.mjs): milliseconds, each with a same-run reference.

function median(values: number[]): number {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.floor(v.length / 2)];
}

const bench = {
  /** Caption preview per keystroke on a 900-pixel picture; reference: drawing the picture alone. */
  async previewKeystroke(runs: number) {
    await ensureFonts();
    const picture = scene(900, 600).canvas;
    const canvas = document.createElement("canvas");
    canvas.width = 900;
    canvas.height = 600;
    const ctx = canvas.getContext("2d")!;
    const t = topBottomTemplate();
    const phrase = "when the build is green on the first try";
    const redraw: number[] = [];
    const plain: number[] = [];
    for (let r = 0; r < runs; r++) {
      for (let i = 1; i <= phrase.length; i += 4) {
        const a = performance.now();
        const layout = layoutTemplate(t, { [t.layers[0].id]: phrase.slice(0, i), [t.layers[1].id]: "bottom" }, 900, 600);
        paintTemplate(ctx, layout, picture, null);
        ctx.getImageData(0, 0, 1, 1);
        redraw.push(performance.now() - a);
        const b = performance.now();
        ctx.drawImage(picture, 0, 0);
        ctx.getImageData(0, 0, 1, 1);
        plain.push(performance.now() - b);
      }
    }
    return { median: median(redraw), reference: median(plain) };
  },

  /** Automatic cut-out of a 1-megapixel picture; reference: one read of every pixel. */
  async cutOut(runs: number) {
    const s = createSurface(1000, 1000);
    s.ctx.fillStyle = "#f4f4f0";
    s.ctx.fillRect(0, 0, 1000, 1000);
    s.ctx.fillStyle = "#3dbf7a";
    s.ctx.beginPath();
    s.ctx.arc(500, 500, 300, 0, Math.PI * 2);
    s.ctx.fill();
    const px = s.ctx.getImageData(0, 0, 1000, 1000);
    const pixels = { data: px.data, width: 1000, height: 1000 };
    const cut: number[] = [];
    const scan: number[] = [];
    for (let r = 0; r < runs; r++) {
      let a = performance.now();
      cutOutBackground(pixels);
      cut.push(performance.now() - a);
      a = performance.now();
      let sum = 0;
      for (let i = 0; i < px.data.length; i += 4) sum += px.data[i] + px.data[i + 1] + px.data[i + 2];
      if (sum < 0) throw new Error("never");
      scan.push(performance.now() - a);
    }
    return { median: median(cut), reference: median(scan) };
  },

  /** A 100-frame GIF caption; reference: the same GIF rendered without words. */
  async gif100(runs: number) {
    const meme = await ingest(makeGif(new Array(100).fill(40), false, 320, 240), { name: "hundred.gif" });
    const t = topBottomTemplate();
    const with_: number[] = [];
    const without: number[] = [];
    for (let r = 0; r < runs; r++) {
      let a = performance.now();
      await renderMeme(meme, t, { [t.layers[0].id]: "a hundred frames", [t.layers[1].id]: "of caption" });
      with_.push(performance.now() - a);
      a = performance.now();
      await renderMeme(meme, { version: 1, caption: null, layers: [] }, {});
      without.push(performance.now() - a);
    }
    return { median: median(with_), reference: median(without) };
  },

  /** A 3-second video to GIF; reference: the 36 seeks alone. */
  async video(base64: string, runs: number) {
    const meme = await ingest(new Blob([fromBase64(base64)], { type: "video/mp4" }), { name: "bench.mp4" });
    const t = topBottomTemplate();
    const full: number[] = [];
    const seeks: number[] = [];
    for (let r = 0; r < runs; r++) {
      let a = performance.now();
      await renderMeme(meme, t, { [t.layers[0].id]: "moving" });
      full.push(performance.now() - a);
      const video = await loadVideo((await mediaInput(meme)).address);
      a = performance.now();
      for (let i = 1; i < 36; i++) await seekVideo(video, i / 12);
      seeks.push(performance.now() - a);
      releaseVideo(video);
    }
    return { median: median(full), reference: median(seeks) };
  },

  /** One pass of measureSlot over the shared table of slots; reference: renderSlot over the same. */
  async measureSlots(runs: number) {
    await ensureFonts();
    const cases = slotCases();
    const measuring: number[] = [];
    const painting: number[] = [];
    for (let r = 0; r < runs; r++) {
      let a = performance.now();
      for (const [, slot, words, W, H] of cases) measureSlot(slot, words, W, H);
      measuring.push(performance.now() - a);
      a = performance.now();
      for (const [, slot, words, W, H] of cases) renderSlot(slot, words, W, H);
      painting.push(performance.now() - a);
    }
    return { median: median(measuring), reference: median(painting) };
  },
};

(window as unknown as { __qlRender: typeof page & typeof bench }).__qlRender = { ...page, ...bench };
