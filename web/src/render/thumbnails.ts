import { fitToWidth, type PosterSource } from "./media";
import { createSurface, fitToPixels, surfaceToBlob } from "./surface";

/** A poster drawn 360 px wide as WebP, the size the library's cards show. */
export async function thumbnailBlob(poster: PosterSource): Promise<Blob> {
  if (!poster.width || !poster.height) throw new Error("the picture has no size");
  const wide = fitToWidth(poster.width, poster.height, 360);
  const size = fitToPixels(wide.w, wide.h);
  const surface = createSurface(size.w, size.h);
  surface.ctx.drawImage(poster.source, 0, 0, size.w, size.h);
  return surfaceToBlob(surface, "image/webp", 0.82);
}
