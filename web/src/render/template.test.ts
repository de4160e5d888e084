import { describe, expect, it } from "vitest";
import { newSlot, parseTemplate, templateBlanks, topBottomTemplate } from "./template";

describe("parseTemplate", () => {
  it.each([
    ["{}"],
    ['{"version":"1","layers":[]}'],
    ["not json"],
    [""],
    ['{"version":1}'],
    ['[1]'],
  ])("reads %s as nothing", (input) => {
    expect(parseTemplate(input)).toBeUndefined();
  });

  it("reads nothing as nothing and an empty template as one", () => {
    expect(parseTemplate(null)).toBeUndefined();
    expect(parseTemplate(undefined)).toBeUndefined();
    expect(parseTemplate('{"version":1,"caption":null,"layers":[],"extra":5}')).toEqual({ version: 1, caption: null, layers: [] });
  });

  it("fills a stored bubble slot from its style", () => {
    const t = parseTemplate({ version: 1, layers: [{ id: "a", style: "bubble" }] })!;
    expect(t.layers[0]).toMatchObject({
      id: "a",
      style: "bubble",
      shape: "rounded",
      anchor: { x: 0.45, y: 0.42 },
      tail: { width: 0.05, curve: 0 },
      font: "Poppins, 'DM Sans', sans-serif",
      weight: 700,
      size: 0.06,
      color: "#363633",
    });
  });

  it("reads a slot without style as classic and drops slots without a text id", () => {
    const t = parseTemplate({ version: 1, layers: [{ id: "a", hint: "Mine" }, { id: 7 }, "x", null] })!;
    expect(t.layers).toHaveLength(1);
    expect(t.layers[0]).toMatchObject({ id: "a", style: "classic", hint: "Mine", valign: "top", uppercase: true });
  });

  it("fills the caption bar from its defaults", () => {
    const t = parseTemplate({ version: 1, caption: { hint: "When" }, layers: [] })!;
    expect(t.caption).toEqual({
      hint: "When",
      color: "#ffffff",
      textColor: "#000000",
      font: "Arial, Helvetica, sans-serif",
      weight: 600,
      size: 0.06,
    });
  });

  it("holds hostile numbers to sane ranges", () => {
    const t = parseTemplate({
      version: 1,
      caption: { size: 1e9 },
      layers: [
        {
          id: "a",
          size: 1e9,
          w: -5,
          x: Infinity,
          padding: 99,
          lineHeight: 1e6,
          effects: [{ kind: "outline", width: 1e9, color: "#000" }, { kind: "glow", radius: -3, color: "red" }, { kind: "boom" }],
          anchor: { x: 1e9, y: -1e9 },
          tail: { width: 50, curve: "x" },
        },
      ],
    })!;
    const s = t.layers[0];
    expect(t.caption!.size).toBe(0.5);
    expect([s.size, s.w, s.x, s.padding, s.lineHeight]).toEqual([0.5, 0.02, 0.5, 0.5, 3]);
    expect(s.effects).toEqual([
      { kind: "outline", width: 64, color: "#000" },
      { kind: "glow", radius: 0, color: "red" },
    ]);
    expect(s.anchor).toEqual({ x: 3, y: -2 });
    expect(s.tail).toEqual({ width: 1, curve: 0 });
  });

  it("round-trips the page's own stored form", () => {
    const t = topBottomTemplate();
    expect(parseTemplate(JSON.stringify(t))).toEqual(t);
    expect(templateBlanks(t).map((b) => b.hint)).toEqual(["Top text", "Bottom text"]);
  });
});

describe("newSlot", () => {
  it("gives nothing for an unknown style and lets overrides win", () => {
    expect(newSlot("fancy")).toBeUndefined();
    const s = newSlot("subtitle", { id: "mine", y: 0.5 })!;
    expect([s.id, s.y, s.autoSize, s.color]).toEqual(["mine", 0.5, false, "#ffff66"]);
    expect(newSlot("classic")!.id).toMatch(/^l[0-9a-z]+$/);
  });
});
