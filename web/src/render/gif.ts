import { applyPalette, quantize, type Encoder } from "gifenc";
import type { Surface } from "./surface";

/** Adds a surface as one GIF frame. A transparent animation keeps one-bit
 *  alpha and clears each frame before the next (dispose 2), so moving
 *  pixels leave no trail. */
export function writeGifFrame(encoder: Encoder, surface: Surface, delay: number, transparent: boolean): void {
  const { width, height } = surface;
  const pixels = surface.ctx.getImageData(0, 0, width, height).data;
  if (transparent) {
    const palette = quantize(pixels, 256, { format: "rgba4444", oneBitAlpha: true });
    const index = applyPalette(pixels, palette, "rgba4444");
    const clear = palette.findIndex((c) => c[3] === 0);
    encoder.writeFrame(index, width, height, {
      palette,
      delay,
      transparent: clear >= 0,
      transparentIndex: clear >= 0 ? clear : 0,
      dispose: 2,
    });
  } else {
    const palette = quantize(pixels, 256);
    encoder.writeFrame(applyPalette(pixels, palette), width, height, { palette, delay });
  }
}

/** Ends the animation and hands its bytes over as a GIF file. */
export function finishGif(encoder: Encoder): Blob {
  encoder.finish();
  return new Blob([encoder.bytes().slice()], { type: "image/gif" });
}
