import type { MediaInput } from "../bridge/types";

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
  source: HTMLImageElement | HTMLVideoElement;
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
  return { source: img, width: img.naturalWidth, height: img.naturalHeight };
}
