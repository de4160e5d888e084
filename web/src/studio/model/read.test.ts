import { describe, expect, it } from "vitest";

import { drawingLayer, newStudioDoc, shapeLayer } from "./make";
import { moveLayer } from "../actions/arrange";
import { removeLayer, updateLayer } from "../operations";
import { parseStudioDoc, writeStudioDoc } from "./read";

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

describe("writeStudioDoc", () => {
  const page = { ...newStudioDoc(300, 200), id: "p1" };
  const box = { ...shapeLayer(page, "rect"), id: "box" };
  const drawing = { ...drawingLayer(page), id: "drawing" };
  const future = { id: "f", kind: "hologram", depth: 3, t: { x: 1, y: 2, scaleX: 1, scaleY: 1, rotation: 0 } };
  const nullNumber = { ...box, id: "n", opacity: null };
  const storedValue = { ...page, layers: [future, box, nullNumber, 42, drawing], glitter: { amount: 7 }, made: "v9" };
  const open = () => parseStudioDoc(JSON.stringify(storedValue))!;
  const written = (doc: ReturnType<typeof open>) => JSON.parse(writeStudioDoc(doc));

  it("writes an opened document back exactly as it was stored", () => {
    expect(written(open())).toEqual(storedValue);
    expect(writeStudioDoc(open())).toBe(JSON.stringify(storedValue));
  });

  it.each([
    ["a nudge", (d: ReturnType<typeof open>) => updateLayer(d, "drawing", { t: { ...drawing.t, x: 5 } }), [future, box, nullNumber, 42, { ...drawing, t: { ...drawing.t, x: 5 } }]],
    ["a reorder", (d: ReturnType<typeof open>) => moveLayer(d, "drawing", 0), [future, drawing, nullNumber, 42, box]],
    ["a removal", (d: ReturnType<typeof open>) => removeLayer(d, "box"), [future, drawing, nullNumber, 42]],
  ])("keeps the unread layers at their indices and the unknown fields after %s", (_, edit, layers) => {
    const stored = written(edit(open()));
    expect(stored.layers).toEqual(layers);
    expect(stored.glitter).toEqual({ amount: 7 });
    expect(stored.made).toBe("v9");
  });

  it("never shows an unread layer to the editor", () => {
    expect(open().layers.map((l) => l.id)).toEqual(["box", "drawing"]);
  });
});
