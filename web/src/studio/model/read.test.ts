import { describe, expect, it } from "vitest";

import { drawingLayer, newStudioDoc, shapeLayer } from "./make";
import { parseStudioDoc } from "./read";

describe("parseStudioDoc", () => {
  const page = { ...newStudioDoc(300, 200), id: "p1" };
  const stored = (over: Record<string, unknown>) => JSON.stringify({ ...page, ...over });

  it.each([
    ["[]"],
    ['{"version":2,"layers":[]}'],
    ["not json"],
    ['{"version":1}'],
    ['{"version":1,"layers":[]}'],
    ["null"],
    [stored({ layers: {} })],
    [stored({ id: 7 })],
    [stored({ name: null })],
    [stored({ width: "300" })],
    [stored({ height: null })],
    [stored({ background: 0 })],
    [stored({ crunch: undefined })],
  ])("gives nothing for %s", (text) => expect(parseStudioDoc(text)).toBeUndefined());

  it("gives the document for version 1 with its page and layer list", () => {
    expect(parseStudioDoc(stored({}))).toEqual(page);
    expect(parseStudioDoc(stored({ background: null }))).toEqual({ ...page, background: null });
  });

  it("leaves out a layer it cannot read and keeps the rest in their order", () => {
    const box = shapeLayer(page, "rect");
    const drawing = drawingLayer(page);
    const doc = parseStudioDoc(stored({ layers: [box, { id: "x", kind: "shape" }, 42, drawing] }))!;
    expect(doc.layers).toEqual([box, drawing]);
  });
});
