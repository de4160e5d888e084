// The rendering the picker's views use, gathered in one place.
import { useEffect, useState } from "react";
import { errorText } from "../app/backend";
import type { Meme } from "../app/types";
import { ensureFonts, posterSource, type PosterSource } from "../render/media";
import {
  layoutTemplate,
  paintTemplate,
  parseTemplate,
  type CaptionTemplate,
  type TemplateLayout,
  type Words,
} from "../render/template";

export interface RenderResult {
  blob: Blob;
  animated: boolean;
  ext: "jpg" | "png" | "gif";
}

export function templateOf(meme: Pick<Meme, "template">): CaptionTemplate | undefined {
  return parseTemplate(meme.template);
}

export function renderMeme(
  _meme: Meme,
  _template: CaptionTemplate,
  _words: Words,
  _progress?: (fraction: number) => void,
): Promise<RenderResult> {
  return Promise.reject("Rendering isn't available yet.");
}

export function usePosterSource(meme: Meme): { src: PosterSource | null; error: string | null } {
  const [state, setState] = useState<{ src: PosterSource | null; error: string | null }>({ src: null, error: null });
  useEffect(() => {
    let alive = true;
    setState({ src: null, error: null });
    Promise.all([posterSource(meme), ensureFonts()]).then(
      ([src]) => alive && setState({ src, error: null }),
      (e) => alive && setState({ src: null, error: errorText(e) }),
    );
    return () => {
      alive = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [meme.id, meme.path]);
  return state;
}

export function drawTemplatePreview(
  canvas: HTMLCanvasElement,
  poster: PosterSource,
  template: CaptionTemplate,
  words: Words,
  bw: number,
  bh: number,
): { overlay: TemplateLayout; dpr: number } {
  const dpr = window.devicePixelRatio || 1;
  const scale = Math.min(bw / poster.width, bh / poster.height, 900 / poster.width);
  const c = Math.max(120, Math.round(poster.width * scale));
  const ch = Math.round((poster.height * c) / poster.width);
  const overlay = layoutTemplate(template, words, c * dpr, ch * dpr);
  canvas.width = overlay.width;
  canvas.height = overlay.captionHeight + overlay.frameHeight;
  canvas.style.width = `${canvas.width / dpr}px`;
  canvas.style.height = `${canvas.height / dpr}px`;
  const ctx = canvas.getContext("2d");
  if (ctx) paintTemplate(ctx, overlay, poster.source, null);
  return { overlay, dpr };
}
