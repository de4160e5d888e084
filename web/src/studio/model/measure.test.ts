import { describe, expect, it } from "vitest";

import { fakeMeasure } from "../../test/studioFakes";
import { newStudioDoc, textLayer } from "./make";
import { setTextMeasurer, textBoxSize } from "./measure";
import type { MeasureText } from "./measure";

setTextMeasurer(fakeMeasure);

describe("textBoxSize", () => {
  it("measures text and keeps an empty text selectable", () => {
    const doc = newStudioDoc(1000, 500);
    const text = textLayer(doc, "plain", "one\ntwo", undefined, { size: 0.05, lineHeight: 1 });
    expect(textBoxSize(text, doc)).toEqual({ w: 920, h: 100 });
    const blank = { ...text, text: "   " };
    expect(textBoxSize(blank, doc)).toEqual({ w: 300, h: 40 });
  });

  it("asks the measurer put in place last, not sizes an earlier one gave", () => {
    const doc = newStudioDoc(1000, 500);
    const text = textLayer(doc, "plain", "one", undefined, { size: 0.05, lineHeight: 1 });
    expect(textBoxSize(text, doc).h).toBe(50);
    const wide: MeasureText = () => ({ box: { w: 1, h: 0.5 } });
    setTextMeasurer(wide);
    expect(textBoxSize(text, doc)).toEqual({ w: 1000, h: 250 });
    setTextMeasurer(fakeMeasure);
    expect(textBoxSize(text, doc).h).toBe(50);
  });
});
