import { describe, expect, it } from "vitest";
import type { TemplateLayout } from "../render/captionPaint";
import type { SlotBox } from "../render/textLayout";
import { newSlot, type CaptionTemplate } from "../render/template";
import {
  addSlot,
  dragTo,
  firstSelection,
  hasTailHandle,
  pressAt,
  previewWords,
  withOutlineWidth,
  withShape,
} from "./editorLogic";

const empty: CaptionTemplate = { version: 1, caption: null, layers: [] };
const layout = (captionHeight = 0): TemplateLayout => ({
  width: 200,
  frameHeight: 100,
  captionHeight,
  caption: null,
  layers: [],
});

describe("adding slots", () => {
  it("classic slots alternate top, bottom, top", () => {
    let t = empty;
    const placed: [number, string | undefined, string][] = [];
    for (let i = 0; i < 3; i++) {
      const r = addSlot(t, "classic");
      t = r.template;
      const s = t.layers[t.layers.length - 1];
      expect(s.id).toBe(r.id);
      placed.push([s.y, s.valign, s.hint]);
    }
    expect(placed).toEqual([
      [0.025, "top", "Top text"],
      [0.975, "bottom", "Bottom text"],
      [0.025, "top", "Top text"],
    ]);
  });

  it("first selection: the first slot, else the caption bar, else nothing", () => {
    expect(firstSelection(addSlot(empty, "plain").template)).toMatch(/^l/);
    expect(firstSelection({ ...empty, caption: { hint: "", color: "", textColor: "", font: "", weight: 600, size: 0.06 } })).toBe("caption");
    expect(firstSelection(empty)).toBeNull();
  });

  it("preview words fall back to the style's name and to Caption", () => {
    const slot = newSlot("bubble", { hint: "" })!;
    const t: CaptionTemplate = {
      version: 1,
      caption: { hint: "", color: "#fff", textColor: "#000", font: "Arial", weight: 600, size: 0.06 },
      layers: [slot],
    };
    expect(previewWords(t)).toEqual({ caption: "Caption", [slot.id]: "Speech bubble" });
  });
});

describe("outline and bubble", () => {
  it("width 0 removes the outline; 3 puts a black one first", () => {
    const slot = newSlot("sticker")!;
    const none = { ...slot, ...withOutlineWidth(slot, 0) };
    expect(none.effects.map((e) => e.kind)).toEqual(["shadow"]);
    const back = { ...none, ...withOutlineWidth(none, 3) };
    expect(back.effects[0]).toEqual({ kind: "outline", width: 3, color: "#000000" });
    expect(back.effects[1].kind).toBe("shadow");
  });

  it("no bubble keeps the tip stored without a handle; a bubble again shows it where it was", () => {
    const slot = newSlot("bubble")!;
    const flat = { ...slot, ...withShape(slot, "none") };
    expect(flat.anchor).toEqual(slot.anchor);
    expect(hasTailHandle(flat)).toBe(false);
    const again = { ...flat, ...withShape(flat, "ellipse") };
    expect(again.anchor).toEqual(slot.anchor);
    expect(hasTailHandle(again)).toBe(true);
  });

  it("a bubble on a slot without tip or tail gets both", () => {
    const slot = newSlot("classic")!;
    const b = { ...slot, ...withShape(slot, "rounded") };
    expect(b.anchor).toEqual({ x: slot.x + 0.12, y: slot.y + 0.2 });
    expect(b.tail).toEqual({ width: 0.05, curve: 0 });
  });
});

describe("pointer", () => {
  const bubble = newSlot("bubble", { x: 0.3, y: 0.3, anchor: { x: 0.6, y: 0.5 } })!;
  const plain = newSlot("plain", { x: 0.6, y: 0.5 })!;
  const t: CaptionTemplate = { version: 1, caption: null, layers: [bubble, plain] };
  const boxes: SlotBox[] = [
    { id: bubble.id, cx: 0.3, cy: 0.3, w: 0.2, h: 0.2, rotation: 0 },
    { id: plain.id, cx: 0.6, cy: 0.5, w: 0.3, h: 0.2, rotation: 0 },
  ];

  it("near the selected bubble's tip drags the tip even over another box", () => {
    const p = pressAt(t, layout(), boxes, bubble.id, 0.6 * 200 + 10, 50, 1);
    expect(p.kind === "drag" && p.drag.part).toBe("tail");
  });

  it("the same point with another slot selected drags that box", () => {
    const p = pressAt(t, layout(), boxes, null, 0.6 * 200 + 10, 50, 1);
    expect(p).toMatchObject({ kind: "drag", selection: plain.id, drag: { part: "body" } });
  });

  it("the caption bar wins over slots; a miss changes nothing", () => {
    const withBar = { ...t, caption: { hint: "h", color: "#fff", textColor: "#000", font: "Arial", weight: 600, size: 0.06 } };
    expect(pressAt(withBar, layout(20), boxes, plain.id, 120, 10, 1)).toEqual({ kind: "select", selection: "caption" });
    expect(pressAt(t, layout(), boxes, plain.id, 5, 95, 1)).toEqual({ kind: "none" });
  });

  it.each([
    [5, 5, 1, 1.05],
    [-5, -5, 0, -0.05],
  ])("dragged far (%d, %d) stops at the edge", (x, y, ex, ey) => {
    const drag = { id: plain.id, part: "body" as const, px: 0.6, py: 0.5, sx: 0.6, sy: 0.5 };
    const s = dragTo(t, drag, x, y).layers[1];
    expect([s.x, s.y]).toEqual([ex, ey]);
  });

  it("a body drag carries the tail tip along", () => {
    const drag = { id: bubble.id, part: "body" as const, px: 0.3, py: 0.3, sx: 0.3, sy: 0.3 };
    const s = dragTo(t, drag, 0.4, 0.35).layers[0];
    expect(s.x).toBeCloseTo(0.4);
    expect(s.anchor!.x).toBeCloseTo(0.7);
    expect(s.anchor!.y).toBeCloseTo(0.55);
  });
});
