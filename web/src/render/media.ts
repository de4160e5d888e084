import type { MediaInput } from "../bridge/types";
import { createSurface, fitToPixels, type Surface } from "./surface";

let fontsReady: Promise<void> | undefined;

/** Resolves when the caption fonts are usable; one promise for the page. */
export function ensureFonts(): Promise<void> {
  if (!fontsReady) {
    const fonts = typeof document !== "undefined" ? document.fonts : undefined;
    if (!fonts) return (fontsReady = Promise.resolve());
    const faces = ["400 40px Anton", "700 40px Poppins", "600 40px Poppins", "700 40px 'DM Sans'", "400 40px Impact"];
    fontsReady = Promise.allSettled(faces.map((f) => fonts.load(f))).then(() => fonts.ready).then(() => undefined);
  }
  return fontsReady;
}

export function fitToWidth(width: number, height: number, limit: number): { w: number; h: number } {
  const s = Math.min(1, limit / width);
  return { w: Math.round(width * s), h: Math.round(height * s) };
}

export function loadPicture(address: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.crossOrigin = "anonymous";
    img.decoding = "async";
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error("Couldn't load that picture."));
    img.src = address;
  });
}

/** What `engineShows` asks of an image element; tests hand in a fake. */
export interface DecodingImage {
  decode?: () => Promise<void>;
}

/**
 * Whether the engine can show a loaded picture in an image element. A file
 * cut short (a JPEG without its end marker, a PNG whose image data comes last
 * and whose end chunk is cut) loads with its size and no error, but the
 * engine decodes its pixels once only: every decoding after the first (the
 * element's painting, `decode()`, `createImageBitmap`) gives nothing, and
 * not always a failure (`createImageBitmap` answers with an empty picture;
 * a first `decode()` can resolve before the painting that then fails). Of
 * two decodings in a row, the second of such a file always fails; a whole
 * file passes both.
 */
export async function engineShows(img: DecodingImage): Promise<boolean> {
  if (typeof img.decode !== "function") return true;
  try {
    await img.decode();
    await img.decode();
    return true;
  } catch {
    return false;
  }
}

/** A picture of width × height drawn no larger than `limit` on its longer side. */
export function drawnSize(width: number, height: number, limit: number): { w: number; h: number } {
  const s = Math.min(1, limit / Math.max(width, height));
  return { w: Math.max(1, Math.round(width * s)), h: Math.max(1, Math.round(height * s)) };
}

export const UNDRAWN = "Couldn't draw that picture.";

/**
 * Draws the picture at `address` from a freshly loaded image onto the surface `onto` gives
 * for its natural size: that one decoding paints all that a file cut short holds (see
 * `engineShows`), and the surface can be drawn from as often as wanted.
 */
export async function drawFresh<S extends Pick<Surface, "ctx" | "width" | "height">>(
  address: string,
  onto: (width: number, height: number) => S,
): Promise<S> {
  const img = await loadPicture(address);
  if (!img.naturalWidth || !img.naturalHeight) throw new Error("Couldn't load that picture.");
  const surface = onto(img.naturalWidth, img.naturalHeight);
  surface.ctx.drawImage(img, 0, 0, surface.width, surface.height);
  // The surface holds the pixels now; the element's decoded copy goes with its address.
  img.removeAttribute("src");
  return surface;
}

/** The rows read back at a time when looking for a painted pixel: a few megabytes. */
const PROBE_PIXELS = 1 << 20;

/** Whether any pixel of the surface is painted, read back a band of rows at a time and
 *  only until the first one is found. */
export function paintsSomething(surface: Pick<Surface, "ctx" | "width" | "height">): boolean {
  const rows = Math.max(1, Math.floor(PROBE_PIXELS / surface.width));
  for (let y = 0; y < surface.height; y += rows) {
    const band = surface.ctx.getImageData(0, y, surface.width, Math.min(rows, surface.height - y)).data;
    for (let i = 3; i < band.length; i += 4) if (band[i] !== 0) return true;
  }
  return false;
}

/**
 * A still picture that the engine can draw as often as asked: the loaded image itself, or,
 * for a file the engine decodes once only, its fresh load drawn on a surface (at most
 * `width` × `height`, shrunk to the engine's pixel bound). Rejects with `UNDRAWN` when
 * that drawing paints nothing either.
 */
export async function drawablePicture(
  img: HTMLImageElement,
  address: string,
  width = img.naturalWidth,
  height = img.naturalHeight,
): Promise<HTMLImageElement | Surface> {
  if (await engineShows(img)) return img;
  const surface = await drawFresh(address, () => {
    const fit = fitToPixels(width, height);
    return createSurface(fit.w, fit.h);
  });
  if (!paintsSomething(surface)) throw new Error(UNDRAWN);
  return surface;
}

/** How long a video may take to show its first frame at its size. */
export const VIDEO_LOAD_WAIT = 20000;

/** The parts of a video element `videoReady` watches; a fake stands in for it in tests. */
export interface LoadingVideo {
  readonly videoWidth: number;
  readonly videoHeight: number;
  readonly readyState: number;
  addEventListener(type: string, listener: () => void): void;
  removeEventListener(type: string, listener: () => void): void;
}

const HAVE_CURRENT_DATA = 2;
const READY_EVENTS = ["loadedmetadata", "loadeddata", "resize", "canplay"];

/**
 * Resolves once the video has its first frame and its size. The engine may say the first
 * frame is there ("loadeddata") before the size reaches the element, and a frame read then
 * is 0 × 0, so both are waited for; the size is also looked at on a short timer, since the
 * event that brings it is not always sent. Rejects on an error or when the wait runs out.
 */
export function videoReady(video: LoadingVideo, wait = VIDEO_LOAD_WAIT): Promise<void> {
  return new Promise((resolve, reject) => {
    const ready = () => video.readyState >= HAVE_CURRENT_DATA && video.videoWidth > 0 && video.videoHeight > 0;
    const finish = (failed: boolean) => {
      clearInterval(poll);
      clearTimeout(limit);
      for (const type of READY_EVENTS) video.removeEventListener(type, check);
      video.removeEventListener("error", fail);
      if (failed) reject(new Error("Couldn't load that video."));
      else resolve();
    };
    const check = () => {
      if (ready()) finish(false);
    };
    const fail = () => finish(true);
    for (const type of READY_EVENTS) video.addEventListener(type, check);
    video.addEventListener("error", fail);
    const poll = setInterval(check, 50);
    const limit = setTimeout(fail, wait);
    check();
  });
}

/** Loads a video from its playable address (for a meme, `mediaInput`'s): resolves when its
 *  first frame can be drawn at its own size. */
export async function loadVideo(src: string): Promise<HTMLVideoElement> {
  const video = document.createElement("video");
  video.muted = true;
  video.playsInline = true;
  video.preload = "auto";
  video.crossOrigin = "anonymous";
  const loaded = videoReady(video);
  video.src = src;
  try {
    await loaded;
  } catch (failure) {
    releaseVideo(video);
    throw failure;
  }
  return video;
}

/** Lets the engine go of a video's file. */
export function releaseVideo(video: HTMLVideoElement): void {
  video.removeAttribute("src");
  try {
    video.load();
  } catch {
    /* nothing to let go */
  }
}

export function seekVideo(video: HTMLVideoElement, seconds: number): Promise<void> {
  return new Promise((resolve, reject) => {
    const done = () => {
      video.removeEventListener("error", failed);
      resolve();
    };
    const failed = () => {
      video.removeEventListener("seeked", done);
      reject(new Error("Couldn't load that video."));
    };
    video.addEventListener("seeked", done, { once: true });
    video.addEventListener("error", failed, { once: true });
    video.currentTime = seconds;
  });
}

export interface PosterSource {
  /** A canvas stands in for a picture the engine decodes once only (see `drawablePicture`). */
  source: HTMLImageElement | HTMLVideoElement | Surface["canvas"];
  width: number;
  height: number;
}

export async function posterSource(media: MediaInput): Promise<PosterSource> {
  const address = media.address;
  if (media.kind === "video") {
    const video = await loadVideo(address);
    const d = video.duration;
    const duration = Number.isFinite(d) && d > 0 ? d : 1;
    await seekVideo(video, Math.min(0.1, duration / 2));
    return { source: video, width: video.videoWidth, height: video.videoHeight };
  }
  const img = await loadPicture(address);
  // A poster is drawn again for every preview.
  const drawable = await drawablePicture(img, address);
  if (drawable === img) return { source: img, width: img.naturalWidth, height: img.naturalHeight };
  const drawn = drawable as Surface;
  return { source: drawn.canvas, width: drawn.width, height: drawn.height };
}
