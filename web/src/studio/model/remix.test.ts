import { describe, expect, it } from "vitest";

import { fakeMeasure, memeSource as meme } from "../../test/studioFakes";
import { newStudioDoc } from "./make";
import { setTextMeasurer, textBoxSize } from "./measure";
import { docToTemplate, remixToDoc } from "./remix";
import type { TextLayer } from "./text";

setTextMeasurer(fakeMeasure);

describe("remix and templates", () => {
  const template = JSON.stringify({
    version: 1,
    caption: null,
    layers: [
      { id: "top", style: "classic", hint: "Top text", y: 0.025, valign: "top", size: 0.08 },
      { id: "bot", style: "classic", hint: "", y: 0.975, valign: "bottom", w: 0.8 },
      {
        id: "say",
        style: "bubble",
        x: 0.3,
        y: 0.4,
        rotation: 12,
        padding: 0.02,
        anchor: { x: 0.6, y: 0.7 },
        tail: { width: 0.04, curve: 0.01 },
      },
      { id: "odd", style: "fancy", hint: "Odd", y: 0.5 },
    ],
  });

  it("makes a page from a meme and its template", () => {
    const doc = remixToDoc(meme({ width: 3000, height: 1500, template }));
    expect(doc).toMatchObject({ width: 2000, height: 1000, name: "Cat remix", background: "#ffffff" });
    expect(doc.layers[0].t.scaleX).toBeCloseTo(2000 / 3000);
    expect(doc.layers[0].t).toMatchObject({ x: 1000, y: 500 });
    const top = doc.layers[1] as TextLayer;
    const a = textBoxSize(top, doc).h;
    expect(top).toMatchObject({ slot: true, text: "Top text" });
    expect(top.t.y).toBeCloseTo(25 + a / 2);
    expect((doc.layers[2] as TextLayer).text).toBe("Words");
    expect((doc.layers[4] as TextLayer).style.style).toBe("classic");
  });

  it("gives a transparent page for a sticker and one picture without a template", () => {
    const sticker = remixToDoc(meme({ kind: "sticker", title: "", width: null, height: null }));
    expect(sticker).toMatchObject({ background: null, name: "Remix", width: 1000, height: 1000 });
    expect(sticker.layers).toHaveLength(1);
  });

  it("gives back every slot's placement after a round trip", () => {
    const source = JSON.parse(template).layers.slice(0, 3);
    const doc = remixToDoc(meme({ width: 1000, height: 800, template }));
    const back = docToTemplate(doc)!;
    expect(back.caption).toBeNull();
    expect(back.layers).toHaveLength(4);
    for (const [k, slot] of source.entries()) {
      const out = back.layers[k];
      const full = { x: 0.5, w: 0.92, size: 0.1, padding: 0.03, rotation: 0, anchor: null, tail: null, ...slot };
      if (slot.style === "bubble") Object.assign(full, { w: 0.46, size: 0.06, ...slot });
      for (const key of ["x", "y", "w", "size", "padding", "rotation"] as const) {
        expect(out[key]).toBeCloseTo(full[key]);
      }
      expect(out.valign).toBe(full.valign ?? "middle");
      if (full.anchor) {
        expect(out.anchor!.x).toBeCloseTo(full.anchor.x);
        expect(out.anchor!.y).toBeCloseTo(full.anchor.y);
      } else expect(out.anchor).toBeNull();
      if (full.tail) {
        expect(out.tail!.width).toBeCloseTo(full.tail.width);
        expect(out.tail!.curve).toBeCloseTo(full.tail.curve);
      } else expect(out.tail).toBeNull();
      expect(out.id).toBe(doc.layers[k + 1].id);
      expect(out.hint).toBe((doc.layers[k + 1] as TextLayer).text);
    }
  });

  it("scales a slot's sizes by the layer's scale and gives nothing without visible places", () => {
    const doc = remixToDoc(meme({ width: 1000, height: 1000, template }));
    const first = doc.layers[1] as TextLayer;
    const scaled = { ...first, t: { ...first.t, scaleX: 2, scaleY: 2 } };
    const out = docToTemplate({ ...doc, layers: [scaled] })!;
    expect(out.layers[0].w).toBeCloseTo(first.style.w * 2);
    expect(out.layers[0].size).toBeCloseTo(first.style.size * 2);
    const hidden = doc.layers.map((l) => ({ ...l, visible: false }));
    expect(docToTemplate({ ...doc, layers: hidden })).toBeUndefined();
    expect(docToTemplate(newStudioDoc(10, 10))).toBeUndefined();
  });
});
