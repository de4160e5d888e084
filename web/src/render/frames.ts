import { decompressFrame, parseGIF } from "gifuct-js";
import UPNG from "upng-js";
import { MAX_SURFACE_PIXELS, createSurface, type Surface } from "./surface";
import { loadPicture } from "./media";

export interface DecodedFrame {
  image: CanvasImageSource;
  width: number;
  height: number;
  /** Milliseconds, at least 20. */
  delay: number;
  total: number;
  release(): void;
}

export const NO_DECODER = "This system can't decode animations.";
const UNREADABLE = "Couldn't load that picture.";

export function frameDelay(ms: number | undefined | null): number {
  if (ms === undefined || ms === null || !Number.isFinite(ms) || ms <= 0) return 100;
  return Math.max(20, Math.round(ms));
}

interface WebImageDecoder {
  tracks: { ready: Promise<void>; selectedTrack?: { frameCount?: number } | null };
  decode(o: { frameIndex: number }): Promise<{ image: VideoFrame }>;
  close(): void;
}

async function* imageDecoderFrames(bytes: ArrayBuffer, mime: string): AsyncGenerator<DecodedFrame> {
  const Decoder = (globalThis as unknown as { ImageDecoder: new (o: { data: ArrayBuffer; type: string }) => WebImageDecoder })
    .ImageDecoder;
  const decoder = new Decoder({ data: bytes, type: mime });
  try {
    await decoder.tracks.ready;
    const total = decoder.tracks.selectedTrack?.frameCount || 1;
    for (let i = 0; i < total; i++) {
      const { image } = await decoder.decode({ frameIndex: i });
      const micros = image.duration ?? 100000;
      yield {
        image,
        width: image.displayWidth,
        height: image.displayHeight,
        delay: Math.max(20, Math.round(micros / 1000)),
        total,
        release: () => image.close(),
      };
    }
  } finally {
    decoder.close();
  }
}

// The engine has no ImageDecoder: GIF frames are decoded and composed here.
function* gifFrames(bytes: ArrayBuffer): Generator<DecodedFrame> {
  const gif = parseGIF(bytes);
  const width = gif.lsd.width;
  const height = gif.lsd.height;
  if (!width || !height || width * height > MAX_SURFACE_PIXELS) throw new Error(UNREADABLE);
  const frames = gif.frames.filter((f): f is Extract<typeof f, { image: unknown }> => "image" in f && !!f.image);
  if (frames.length === 0) throw new Error(UNREADABLE);
  const screen = createSurface(width, height);
  let patch: Surface | undefined;
  let saved: ImageData | undefined;
  let dispose = { type: 0, left: 0, top: 0, width: 0, height: 0 };
  for (const frame of frames) {
    if (dispose.type === 2) screen.ctx.clearRect(dispose.left, dispose.top, dispose.width, dispose.height);
    else if (dispose.type === 3 && saved) screen.ctx.putImageData(saved, 0, 0);
    const f = decompressFrame(frame, gif.gct, true);
    const { left, top, width: pw, height: ph } = f.dims;
    const disposal = "gce" in frame && frame.gce ? frame.gce.extras.disposal : 0;
    saved = disposal === 3 ? screen.ctx.getImageData(0, 0, screen.width, screen.height) : undefined;
    if (pw > 0 && ph > 0) {
      if (!patch || patch.width !== pw || patch.height !== ph) patch = createSurface(pw, ph);
      patch.ctx.putImageData(new ImageData(new Uint8ClampedArray(f.patch), pw, ph), 0, 0);
      screen.ctx.drawImage(patch.canvas, left, top);
    }
    dispose = { type: disposal, left, top, width: pw, height: ph };
    const raw = "gce" in frame && frame.gce ? frame.gce.delay * 10 : undefined;
    yield { image: screen.canvas, width, height, delay: frameDelay(raw), total: frames.length, release: () => {} };
  }
}

// Animated PNG, composed by the decoder into whole frames.
function* apngFrames(bytes: ArrayBuffer): Generator<DecodedFrame> {
  const png = UPNG.decode(bytes);
  const { width, height } = png;
  // Checked before the frames are unpacked, each as large as the whole picture.
  if (!width || !height || width * height > MAX_SURFACE_PIXELS) throw new Error(UNREADABLE);
  const rgba = UPNG.toRGBA8(png);
  const total = rgba.length;
  const surface = createSurface(width, height);
  for (let i = 0; i < total; i++) {
    surface.ctx.putImageData(new ImageData(new Uint8ClampedArray(rgba[i]), width, height), 0, 0);
    rgba[i] = new ArrayBuffer(0);
    yield { image: surface.canvas, width, height, delay: frameDelay(png.frames[i]?.delay), total, release: () => {} };
  }
}

/**
 * Whether the bytes are a WebP with an animation (the extended header's animation flag).
 * No frame decoder for those runs in this engine, and their first frame alone would pass
 * for the whole picture.
 */
export function isAnimatedWebp(bytes: ArrayBuffer): boolean {
  const b = new Uint8Array(bytes, 0, Math.min(bytes.byteLength, 21));
  const text = (from: number, to: number) => String.fromCharCode(...b.subarray(from, to));
  return b.length >= 21 && text(0, 4) === "RIFF" && text(8, 12) === "WEBP" && text(12, 16) === "VP8X" && (b[20] & 0x02) !== 0;
}

/** Frames of an animated picture in order. A WebP still gives its one frame; an animated WebP fails (no decoder). */
export async function* decodeFrames(address: string, mime: string): AsyncGenerator<DecodedFrame> {
  let bytes: ArrayBuffer;
  try {
    const res = await fetch(address);
    if (!res.ok) throw new Error(String(res.status));
    bytes = await res.arrayBuffer();
  } catch {
    throw new Error(UNREADABLE);
  }
  if ("ImageDecoder" in globalThis) {
    yield* imageDecoderFrames(bytes, mime);
    return;
  }
  if (mime === "image/gif") {
    yield* guarded(gifFrames(bytes));
  } else if (mime === "image/png" || mime === "image/apng") {
    yield* guarded(apngFrames(bytes));
  } else if (mime === "image/webp") {
    if (isAnimatedWebp(bytes)) throw new Error(NO_DECODER);
    const url = URL.createObjectURL(new Blob([bytes], { type: mime }));
    try {
      const img = await loadPicture(url);
      yield { image: img, width: img.naturalWidth, height: img.naturalHeight, delay: 100, total: 1, release: () => {} };
    } finally {
      URL.revokeObjectURL(url);
    }
  } else {
    throw new Error(NO_DECODER);
  }
}

// A decoder that throws on a broken file says so in the picture's words.
function* guarded(frames: Generator<DecodedFrame>): Generator<DecodedFrame> {
  for (;;) {
    let next: IteratorResult<DecodedFrame>;
    try {
      next = frames.next();
    } catch {
      throw new Error(UNREADABLE);
    }
    if (next.done) return;
    yield next.value;
  }
}
