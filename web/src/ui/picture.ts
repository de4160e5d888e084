import { loadPicture } from "../render/media";

/** What `engineShows` asks of an image element; tests hand in a fake. */
export interface DecodingImage {
  decode?: () => Promise<void>;
}

/**
 * Whether the engine can show a loaded picture in an image element. A file
 * cut short (a JPEG without its end marker, a PNG whose image data comes last
 * and whose end chunk is cut) loads with its size and no error, but the
 * engine decodes its pixels once only: every decoding after the first (the
 * element's painting, `decode()`, `createImageBitmap`) gives nothing, and
 * not always a failure (`createImageBitmap` answers with an empty picture;
 * a first `decode()` can resolve before the painting that then fails). Of
 * two decodings in a row, the second of such a file always fails; a whole
 * file passes both.
 */
export async function engineShows(img: DecodingImage): Promise<boolean> {
  if (typeof img.decode !== "function") return true;
  try {
    await img.decode();
    await img.decode();
    return true;
  } catch {
    return false;
  }
}

/** A picture of width × height drawn no larger than `limit` on its longer side. */
export function drawnSize(width: number, height: number, limit: number): { w: number; h: number } {
  const s = Math.min(1, limit / Math.max(width, height));
  return { w: Math.max(1, Math.round(width * s)), h: Math.max(1, Math.round(height * s)) };
}

/** Draws the picture at `address` onto `canvas` from a freshly loaded image:
 *  its one decoding paints all that a cut file holds. */
export async function drawFresh(canvas: HTMLCanvasElement, address: string, limit: number): Promise<void> {
  const img = await loadPicture(address);
  if (!img.naturalWidth || !img.naturalHeight) throw new Error("Couldn't load that picture.");
  const size = drawnSize(img.naturalWidth, img.naturalHeight, limit);
  canvas.width = size.w;
  canvas.height = size.h;
  canvas.getContext("2d")?.drawImage(img, 0, 0, size.w, size.h);
}
