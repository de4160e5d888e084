// The Studio's one text measurer: every rule that needs the size of a caption's words
// (hit tests, selection handles, remix, template export, text edits) asks here.
import { measureSlot } from "../../render/textLayout";
import type { CaptionSlot } from "../../render/template";
import type { StudioDoc } from "./document";
import type { Size } from "./layer";
import type { TextLayer } from "./text";

/**
 * Lays a caption's words out on a page of W × H and gives the box they take, in fractions
 * of the page.
 */
export type MeasureText = (
  slot: CaptionSlot,
  text: string,
  W: number,
  H: number,
) => { box: { w: number; h: number } } | undefined;

let measure: MeasureText = measureSlot;

const textSizes = new Map<string, Size>();

/** Puts another measurer in place (a test's, which needs no canvas); sizes the last one gave are forgotten. */
export function setTextMeasurer(next: MeasureText): void {
  measure = next;
  textSizes.clear();
}

export function textBoxSize(layer: TextLayer, doc: StudioDoc): Size {
  const key = [doc.width, doc.height, layer.text, JSON.stringify(layer.style)].join("|");
  const known = textSizes.get(key);
  if (known) return known;
  const rendered = measure({ ...layer.style, valign: "middle" }, layer.text || " ", doc.width, doc.height);
  const size = rendered
    ? { w: rendered.box.w * doc.width, h: rendered.box.h * doc.height }
    : { w: 0.3 * doc.width, h: 0.08 * doc.height };
  if (textSizes.size > 400) textSizes.clear();
  textSizes.set(key, size);
  return size;
}
