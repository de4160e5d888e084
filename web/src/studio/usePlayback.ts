import { useEffect, useRef, useState } from "react";
import type { StudioDoc } from "./model/document";
import { animationLength, preloadDoc } from "./media";

export interface Playback {
  time: number;
  playing: boolean;
  /** The animation's length in ms; 0 for a still page. */
  duration: number;
  togglePlaying: () => void;
  /** Shows one moment, pausing the animation there. */
  seek: (time: number) => void;
}

/** The editor's playhead: it loops through the animation while playing. */
export function usePlayback(doc: StudioDoc): Playback {
  const [time, setTime] = useState(0);
  const [playing, setPlaying] = useState(true);
  const [duration, setDuration] = useState(0);
  const timeRef = useRef(time);
  timeRef.current = time;

  // The animation's length follows the layers, once their media are decoded.
  useEffect(() => {
    let alive = true;
    const layersDoc = doc;
    preloadDoc(layersDoc)
      .catch(() => undefined)
      .then(() => {
        if (alive) setDuration(animationLength(layersDoc));
      });
    return () => {
      alive = false;
    };
  }, [doc.layers]);

  useEffect(() => {
    if (!(duration > 0) || !playing) return;
    let frame = 0;
    let start: number | null = null;
    const from = timeRef.current;
    const step = (now: number) => {
      if (start === null) start = now - from;
      setTime((now - start) % duration);
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [duration, playing]);

  return {
    time,
    playing,
    duration,
    togglePlaying: () => setPlaying((p) => !p),
    seek: (to) => {
      setPlaying(false);
      setTime(to);
    },
  };
}
