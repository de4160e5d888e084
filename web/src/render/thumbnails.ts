import { backend } from "../bridge/backend";
import type { Meme } from "../bridge/types";
import { fitToWidth, posterSource, releaseVideo } from "./media";
import { createSurface, fitToPixels, surfaceToBlob } from "./surface";

export function needsThumbnail(meme: Meme): boolean {
  if (meme.thumb) return false;
  return meme.kind === "gif" || meme.kind === "video" || meme.bytes > 600000;
}

const inProgress = new Set<string>();

export type ThumbnailOutcome = "saved" | "failed" | "busy";

/** Makes and stores a meme's thumbnail. Never rejects: failures are logged. */
export async function makeThumbnail(meme: Meme): Promise<ThumbnailOutcome> {
  if (inProgress.has(meme.id)) return "busy";
  inProgress.add(meme.id);
  let video: HTMLVideoElement | undefined;
  try {
    const poster = await posterSource(meme);
    if (poster.source instanceof HTMLVideoElement) video = poster.source;
    if (!poster.width || !poster.height) throw new Error("the picture has no size");
    const wide = fitToWidth(poster.width, poster.height, 360);
    const size = fitToPixels(wide.w, wide.h);
    const surface = createSurface(size.w, size.h);
    surface.ctx.drawImage(poster.source, 0, 0, size.w, size.h);
    const blob = await surfaceToBlob(surface, "image/webp", 0.82);
    await backend.saveThumb(meme.id, blob, poster.width, poster.height);
    return "saved";
  } catch (e) {
    console.warn("thumbnail failed", meme.id, e);
    return "failed";
  } finally {
    if (video) releaseVideo(video);
    inProgress.delete(meme.id);
  }
}
