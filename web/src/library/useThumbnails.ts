import { useEffect } from "react";
import type { Meme } from "../bridge/types";
import { idle } from "../render/videoEngine";
import { makeThumbnail, needsThumbnail } from "./thumbnails";

const THUMBNAILS_PER_LOAD = 40;

// Ids whose thumbnail failed while this page is loaded. They are passed over
// by later workers, so one file that never decodes cannot hold a place among
// the 40 that each library load takes; a new load of the page tries them again.
const failedThumbnails = new Set<string>();

export function thumbnailQueue(memes: Meme[]): Meme[] {
  const out: Meme[] = [];
  for (const m of memes) {
    if (out.length >= THUMBNAILS_PER_LOAD) break;
    if (needsThumbnail(m) && !failedThumbnails.has(m.id)) out.push(m);
  }
  return out;
}

/** The thumbnail worker: makes the missing ones one at a time, restarted on every new meme list. */
export function useThumbnails(memes: Meme[] | undefined): void {
  useEffect(() => {
    if (!memes) return;
    const token = { stop: false };
    const queue = thumbnailQueue(memes);
    (async () => {
      for (const m of queue) {
        // Each video's player is set up on the page's thread: not in the frame
        // that draws its new card and the detail panel's own player.
        await idle(1000);
        if (token.stop) return;
        if ((await makeThumbnail(m)) === "failed") failedThumbnails.add(m.id);
      }
    })();
    return () => {
      token.stop = true;
    };
  }, [memes]);
}
