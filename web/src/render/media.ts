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

/** Loads a video from its playable address (for a meme, `mediaInput`'s). */
export function loadVideo(src: string): Promise<HTMLVideoElement> {
  const video = document.createElement("video");
  video.muted = true;
  video.playsInline = true;
  video.preload = "auto";
  video.crossOrigin = "anonymous";
  return new Promise((resolve, reject) => {
    video.onloadeddata = () => resolve(video);
    video.onerror = () => {
      releaseVideo(video);
      reject(new Error("Couldn't load that video."));
    };
    video.src = src;
  });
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
