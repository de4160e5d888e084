import { backend, mediaInput } from "../bridge/backend";
import type { Meme } from "../bridge/types";
import { posterSource, releaseVideo } from "../render/media";
import { thumbnailBlob } from "../render/thumbnails";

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
    const poster = await posterSource(await mediaInput(meme));
    if (poster.source instanceof HTMLVideoElement) video = poster.source;
    const blob = await thumbnailBlob(poster);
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
