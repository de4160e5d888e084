import { layerMedia, rasterFor } from "./media";
import type { StudioDoc } from "./model/document";
import { isRasterKey } from "./model/paint";

const rasterReady = (key: unknown) => !isRasterKey(key) || rasterFor(key) !== undefined;

/**
 * Whether everything the document shows is decoded already, so that preloading it brings
 * nothing new to paint: an edit of words or a nudge of a page whose pictures are in.
 */
export function mediaReady(doc: StudioDoc): boolean {
  return doc.layers.every((layer) => {
    if (layer.kind === "image") return (!layer.path || layerMedia(layer) !== undefined) && rasterReady(layer.mask);
    if (layer.kind === "paint") return rasterReady(layer.data);
    return true;
  });
}
