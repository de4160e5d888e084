import { drawFresh as drawFreshOnto, drawnSize } from "../render/media";

/** Draws the picture at `address` onto `canvas`, no larger than `limit` on its longer
 *  side, from a freshly loaded image: its one decoding paints all that a cut file holds. */
export async function drawFresh(canvas: HTMLCanvasElement, address: string, limit: number): Promise<void> {
  await drawFreshOnto(address, (width, height) => {
    const size = drawnSize(width, height, limit);
    canvas.width = size.w;
    canvas.height = size.h;
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error("2d context unavailable");
    return { ctx, width: size.w, height: size.h };
  });
}
