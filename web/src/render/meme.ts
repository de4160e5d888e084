import { GIFEncoder, type Encoder } from "gifenc";
import { finishGif, writeGifFrame } from "./gif";
import type { MediaInput } from "../bridge/types";
import { decodeFrames } from "./frames";
import { ensureFonts, fitToWidth, loadPicture, loadVideo, releaseVideo, seekVideo } from "./media";
import { createSurface, fitToPixels, surfaceToBlob, type Surface } from "./surface";
import { layoutTemplate, paintTemplate, type TemplateLayout } from "./captionPaint";
import type { CaptionTemplate, Words } from "./template";

export interface RenderResult {
  blob: Blob;
  animated: boolean;
  ext: "jpg" | "png" | "gif";
}

export type Progress = (fraction: number) => void;

export const STILL_WIDTH = 1280;
export const ANIMATED_WIDTH = 520;
export const VIDEO_FPS = 12;
export const VIDEO_SECONDS = 12;

const turn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export function renderMeme(media: MediaInput, template: CaptionTemplate, words: Words, progress?: Progress): Promise<RenderResult> {
  return ensureFonts().then(() => {
    if (media.kind === "gif") return renderGifMeme(media, template, words, progress);
    if (media.kind === "video") return renderVideoMeme(media, template, words, progress);
    return renderStillMeme(media, template, words);
  });
}

function surfaceFor(layout: TemplateLayout): Surface {
  return createSurface(layout.width, layout.captionHeight + layout.frameHeight);
}

/**
 * The layout at the output size, shrunk whole when the picture with its caption bar would
 * pass the engine's pixel bound (only a very long picture does): never cut.
 */
export function boundedLayout(template: CaptionTemplate, words: Words, width: number, height: number): TemplateLayout {
  let w = width;
  let h = height;
  let layout = layoutTemplate(template, words, w, h);
  // The bar's height follows its width (and its line breaks), so the fit is checked again.
  for (let i = 0; i < 4; i++) {
    const fit = fitToPixels(layout.width, layout.captionHeight + layout.frameHeight);
    if (fit.scale === 1) break;
    w = Math.max(1, Math.floor(w * fit.scale * 0.999));
    h = Math.max(1, Math.floor(h * fit.scale * 0.999));
    layout = layoutTemplate(template, words, w, h);
  }
  return layout;
}

async function renderStillMeme(media: MediaInput, template: CaptionTemplate, words: Words): Promise<RenderResult> {
  const img = await loadPicture(media.address);
  if (!img.naturalWidth || !img.naturalHeight) throw new Error("Couldn't load that picture.");
  const size = fitToWidth(img.naturalWidth, img.naturalHeight, STILL_WIDTH);
  const layout = boundedLayout(template, words, size.w, size.h);
  const surface = surfaceFor(layout);
  paintTemplate(surface.ctx, layout, img, null);
  if (media.mime === "image/jpeg") {
    return { blob: await surfaceToBlob(surface, "image/jpeg", 0.92), animated: false, ext: "jpg" };
  }
  return { blob: await surfaceToBlob(surface, "image/png"), animated: false, ext: "png" };
}

function hasClearPixels(surface: Surface): boolean {
  const data = surface.ctx.getImageData(0, 0, surface.width, surface.height).data;
  for (let i = 0; i < data.length; i += 16) if (data[i + 3] < 128) return true;
  return false;
}

function gifResult(encoder: Encoder): RenderResult {
  return { blob: finishGif(encoder), animated: true, ext: "gif" };
}

export async function renderGifMeme(media: MediaInput, template: CaptionTemplate, words: Words, progress?: Progress): Promise<RenderResult> {
  const encoder = GIFEncoder();
  let layout: TemplateLayout | undefined;
  let surface: Surface | undefined;
  let transparent = false;
  let count = 0;
  for await (const frame of decodeFrames(media.address, media.mime)) {
    if (!layout || !surface) {
      const size = fitToWidth(frame.width, frame.height, ANIMATED_WIDTH);
      layout = boundedLayout(template, words, size.w, size.h);
      surface = surfaceFor(layout);
      if (!template.caption) {
        const probe = createSurface(layout.width, layout.frameHeight);
        probe.ctx.drawImage(frame.image, 0, 0, probe.width, probe.height);
        transparent = hasClearPixels(probe);
      }
    }
    paintTemplate(surface.ctx, layout, frame.image, transparent ? null : "#ffffff");
    frame.release();
    writeGifFrame(encoder, surface, frame.delay, transparent);
    count++;
    progress?.(count / frame.total);
    if (count % 4 === 0) await turn();
  }
  if (count === 0) throw new Error("Couldn't load that picture.");
  return gifResult(encoder);
}

/** Frames sampled from a video of the given duration (seconds, NaN when unknown). */
export function videoFrameCount(duration: number): number {
  const known = Number.isFinite(duration) && duration > 0 ? duration : 1;
  return Math.max(1, Math.floor(Math.min(known, VIDEO_SECONDS) * VIDEO_FPS));
}

export async function renderVideoMeme(media: MediaInput, template: CaptionTemplate, words: Words, progress?: Progress): Promise<RenderResult> {
  const video = await loadVideo(media.address);
  try {
    const size = fitToWidth(video.videoWidth, video.videoHeight, ANIMATED_WIDTH);
    const layout = boundedLayout(template, words, size.w, size.h);
    const surface = surfaceFor(layout);
    const encoder = GIFEncoder();
    const n = videoFrameCount(video.duration);
    const delay = Math.round(1000 / VIDEO_FPS);
    for (let i = 0; i < n; i++) {
      const at = i / VIDEO_FPS;
      // Asking for the time it already shows may never report "seeked".
      if (i > 0 || video.currentTime !== at) await seekVideo(video, at);
      else await turn();
      paintTemplate(surface.ctx, layout, video, "#000000");
      writeGifFrame(encoder, surface, delay, false);
      progress?.((i + 1) / n);
    }
    return gifResult(encoder);
  } finally {
    releaseVideo(video);
  }
}
