// Put into the real program's page by the Studio's end-to-end test, so the Studio's
// modules run in the engine the program ships with.
import type { StudioDoc } from "../../../web/src/studio/model/document";
import * as makers from "../../../web/src/studio/model/make";
import * as presets from "../../../web/src/studio/model/presets";
import * as reading from "../../../web/src/studio/model/read";
import * as history from "../../../web/src/studio/history";
import * as operations from "../../../web/src/studio/operations";
import * as media from "../../../web/src/studio/media";
import * as render from "../../../web/src/studio/render";
import * as exporter from "../../../web/src/studio/export";
import { ensureFonts, posterSource } from "../../../web/src/render/media";
import { createSurface, surfaceToBlob } from "../../../web/src/render/surface";
import { renderSlot } from "../../../web/src/render/captionPaint";
import { topBottomTemplate } from "../../../web/src/render/template";
import { renderMeme } from "../../../web/src/render/meme";
import { decodeFrames } from "../../../web/src/render/frames";
import { mediaInput } from "../../../web/src/bridge/backend";

async function base64(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

/** Paints a document at a scale and gives the PNG bytes, base64. */
async function paint(d: StudioDoc, scale = 1, time = 0, showPanels = false): Promise<string> {
  await ensureFonts();
  await media.preloadDoc(d);
  const surface = createSurface(Math.round(d.width * scale), Math.round(d.height * scale));
  render.renderStudioDoc(surface.ctx, d, { text: renderSlot, scale, time, showPanels });
  return base64(await surfaceToBlob(surface, "image/png"));
}

async function exportDoc(d: StudioDoc, hideSlots = false) {
  const progress: number[] = [];
  const out = await exporter.exportStudioDoc(d, { hideSlots, onProgress: (f) => progress.push(f) });
  return { ...out, type: out.blob.type, bytes: await base64(out.blob), blob: undefined, progress };
}

/** A data URL of a canvas painted by a callback: masks and drawings for the tests. */
function dataUrl(width: number, height: number, draw: (ctx: CanvasRenderingContext2D) => void): string {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  draw(canvas.getContext("2d")!);
  return canvas.toDataURL("image/png");
}

(window as unknown as { studioProbe: unknown }).studioProbe = {
  // The document's makers, presets and reader, as the tests and benchmarks ask for them.
  doc: { ...makers, ...presets, ...reading },
  history,
  operations,
  media,
  render,
  exporter,
  paint,
  exportDoc,
  dataUrl,
  createSurface,
  renderSlot,
  topBottomTemplate,
  renderMeme,
  decodeFrames,
  mediaInput,
  posterSource,
};
