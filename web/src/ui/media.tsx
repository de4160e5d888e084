import { useEffect, useRef, useState } from "react";
import { backend, errorText, mediaUrl, thumbUrl } from "../bridge/backend";
import { startDrag, streamUrl } from "../bridge/shell";
import type { Meme } from "../bridge/types";
import { afterNextPaint } from "./afterPaint";
import { engineShows } from "../render/media";
import { drawFresh } from "./picture";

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

/** How large a card's or a tile's picture is drawn when it must be drawn: a thumbnail's width. */
const CARD_DRAWN = 360;

export interface PictureProps {
  src: string;
  alt: string;
  /** The longer side of the picture when it is drawn in place of the file (see `Picture`). */
  limit: number;
  lazy?: boolean;
  /** Told the picture's natural size once it has loaded. */
  onSize?: (width: number, height: number) => void;
}

/** An image element of `src`. Where the engine can't show the file itself
 *  (one cut short, see `engineShows`), the picture drawn from a fresh load
 *  takes its place, showing all that the file holds. */
export function Picture({ src, alt, limit, lazy, onSize }: PictureProps) {
  // The address whose picture is drawn rather than shown.
  const [drawn, setDrawn] = useState<string | null>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const asDrawn = drawn === src;
  useEffect(() => {
    if (asDrawn && canvas.current) drawFresh(canvas.current, src, limit).catch(() => {});
  }, [asDrawn, src, limit]);
  if (asDrawn) return <canvas ref={canvas} role="img" aria-label={alt} />;
  return (
    <img
      src={src}
      alt={alt}
      loading={lazy ? "lazy" : undefined}
      decoding={lazy ? "async" : undefined}
      draggable={false}
      onLoad={(e) => {
        const img = e.currentTarget;
        onSize?.(img.naturalWidth, img.naturalHeight);
        void engineShows(img).then((shows) => shows || setDrawn(src));
      }}
    />
  );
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
    if (!videoSrc) return meme.thumb ? <Picture src={thumbUrl(meme)} alt={meme.title} limit={CARD_DRAWN} /> : null;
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
  return <Picture src={src} alt={meme.title} limit={CARD_DRAWN} lazy />;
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
