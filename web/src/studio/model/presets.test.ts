import { describe, expect, it } from "vitest";

import { classicLayouts, pagePresets } from "./presets";
import type { TextLayer } from "./text";

describe("presets and layouts", () => {
  it("makes the blank pages", () => {
    const docs = Object.fromEntries(pagePresets.map((p) => [p.id, p.make()]));
    expect(docs.clear).toMatchObject({ width: 800, height: 800, background: null, name: "Untitled sticker" });
    for (const id of ["square", "wide", "tall"]) {
      expect(docs[id]).toMatchObject({ background: "#ffffff", name: "Untitled meme" });
    }
    expect(docs.tall).toMatchObject({ width: 1080, height: 1920 });
    expect(pagePresets.map((p) => p.name)).toEqual(["Square", "Wide", "Story", "Transparent"]);
  });

  it("makes the classic layouts with fresh ids", () => {
    const grid = classicLayouts.find((l) => l.id === "grid")!;
    const a = grid.make();
    const b = grid.make();
    expect(a.layers.map((l) => l.name)).toEqual([
      "Panel 1",
      "Me",
      "Panel 2",
      "Also me",
      "Panel 3",
      "Still me",
      "Panel 4",
      "Me again",
    ]);
    expect(a.layers[6]).toMatchObject({ frame: { x: 504, y: 504, w: 492, h: 492 } });
    expect(a.layers[7].t).toMatchObject({ x: 750, y: 950 });
    expect(a.id).not.toBe(b.id);
    expect(a.layers[0].id).not.toBe(b.layers[0].id);
    const caption = classicLayouts.find((l) => l.id === "caption")!.make();
    expect(caption).toMatchObject({ name: "Caption on top", width: 1000, height: 1100, background: "#ffffff" });
    expect((caption.layers[1] as TextLayer).style).toMatchObject({ w: 0.92, size: 0.055, weight: 600 });
    const brain = classicLayouts.find((l) => l.id === "brain")!.make();
    expect(brain.layers[7]).toMatchObject({ text: "Transcendence", t: { x: 250, y: 1225 } });
    expect(classicLayouts.map((l) => l.name)).toEqual([
      "Nah / Yeah",
      "Before / After",
      "Four of a kind",
      "Galaxy brain",
      "Caption on top",
    ]);
  });
});
