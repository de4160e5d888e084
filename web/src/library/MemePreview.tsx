import { useEffect, useRef } from "react";
import { mediaUrl } from "../bridge/backend";
import type { Meme } from "../bridge/types";
import { usePlayable, playAgain, Picture } from "../ui/media";
import { videoReady } from "../render/media";

// A still's preview is drawn this large at most when the engine can't show its file.
const PREVIEW_DRAWN = 1280;

export function MemePreview({ meme, onSize }: { meme: Meme; onSize: (width: number, height: number) => void }) {
  const videoSrc = usePlayable(meme.kind === "video" ? mediaUrl(meme) : null);
  const video = useRef<HTMLVideoElement>(null);
  const latestOnSize = useRef(onSize);
  latestOnSize.current = onSize;
  // The engine may give a video's size after "loadedmetadata", and then not
  // always with an event: the size is taken once the video says it has it.
  useEffect(() => {
    const element = video.current;
    if (!element) return;
    let alive = true;
    videoReady(element).then(
      () => alive && latestOnSize.current(element.videoWidth, element.videoHeight),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [videoSrc]);
  return (
    <div className={meme.kind === "sticker" ? "preview sticker" : "preview"}>
      {meme.kind === "video" ? (
        videoSrc && (
          <video
            src={videoSrc}
            controls
            autoPlay
            muted
            onEnded={playAgain}
            playsInline
            ref={video}
          />
        )
      ) : (
        <Picture src={mediaUrl(meme)} alt={meme.title} limit={PREVIEW_DRAWN} onSize={onSize} />
      )}
    </div>
  );
}
