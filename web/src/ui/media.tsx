import { useEffect, useState } from "react";
import { backend, errorText, mediaUrl, thumbUrl } from "../bridge/backend";
import { startDrag, streamUrl } from "../bridge/shell";
import type { Meme } from "../bridge/types";
import { afterNextPaint } from "./afterPaint";

/** The address a video element plays `address` from (see `streamUrl`);
 *  null until it is known. */
export function usePlayable(address: string | null): string | null {
  const [src, setSrc] = useState<{ from: string; to: string } | null>(null);
  useEffect(() => {
    if (!address) return;
    let alive = true;
    streamUrl(address).then(
      (to) => alive && setSrc({ from: address, to }),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [address]);
  return address && src?.from === address ? src.to : null;
}

/** Plays a video again from its start once it has ended. The engine's own
 *  `loop` seeks back without flushing, which can stall the video after its
 *  second pass or freeze the whole web process inside its media player; an
 *  ordinary seek from here does neither. */
export function playAgain(event: { currentTarget: HTMLVideoElement }): void {
  const video = event.currentTarget;
  video.currentTime = 0;
  void video.play().catch(() => {});
}

/** False until the first frame after the caller was first drawn. */
function useDrawnOnce(): boolean {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => (drawn ? undefined : afterNextPaint(() => setDrawn(true))), [drawn]);
  return drawn;
}

export function CardMedia({ meme, playing }: { meme: Meme; playing: boolean }) {
  // A changed query brings a screen of new cards. Asking for all their
  // pictures in that same frame holds its painting back by tens of
  // milliseconds; asked for a frame later they arrive no later, and the new
  // cards are on screen at once.
  const drawn = useDrawnOnce();
  const video = meme.kind === "video";
  const videoSrc = usePlayable(video && (playing || !meme.thumb) ? mediaUrl(meme) : null);
  if (video && playing) {
    if (!videoSrc) return meme.thumb ? <img src={thumbUrl(meme)} alt={meme.title} draggable={false} /> : null;
    return (
      <video
        src={videoSrc}
        poster={meme.thumb ? thumbUrl(meme) : undefined}
        autoPlay
        muted
        onEnded={playAgain}
        playsInline
      />
    );
  }
  if (video && !meme.thumb) {
    return videoSrc ? <video src={videoSrc + "#t=0.1"} muted preload="metadata" /> : null;
  }
  if (!drawn) return null;
  const src = playing && meme.kind === "gif" ? mediaUrl(meme) : thumbUrl(meme);
  return <img src={src} alt={meme.title} loading="lazy" decoding="async" draggable={false} />;
}

/** Starts a native drag of a copy of the meme's file. */
export async function dragMemeOut(meme: Meme): Promise<void> {
  try {
    const path = await backend.dragPath(meme.id);
    const icon = meme.thumb
      ? meme.thumb
      : meme.kind === "image" || meme.kind === "sticker" || meme.kind === "gif"
        ? meme.path
        : path;
    await startDrag(path, icon, meme.id);
  } catch (e) {
    console.warn("drag out failed", errorText(e));
  }
}
