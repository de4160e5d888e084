import { describe, expect, it } from "vitest";
import {
  bubbleShape,
  fitTextSize,
  layoutText,
  newSlot,
  parseTemplate,
  templateBlanks,
  topBottomTemplate,
  type Measurer,
} from "./template";

// Every character is as wide as the font size times 0.5; spaces too.
function fakeMeasurer(): Measurer & { fonts: string[] } {
  const m = {
    font: "",
    fonts: [] as string[],
    measureText(text: string) {
      const size = Number(/(\d+(?:\.\d+)?)px/.exec(m.font)?.[1] ?? 10);
      return { width: Array.from(text).length * size * 0.5 };
    },
  };
  return m;
}

const style = { font: "Test", weight: 400, size: 10, lineHeight: 1.2, letterSpacing: 0, maxWidth: 50 };

describe("layoutText", () => {
  it("fills lines greedily and measures the widest", () => {
    const l = layoutText(fakeMeasurer(), "aaa bbb ccc dddd", style);
    expect(l.lines).toEqual(["aaa bbb", "ccc dddd"]);
    expect(l.width).toBe(40);
    expect(l.height).toBeCloseTo(24);
    expect(l.lineHeight).toBe(12);
  });

  it("never breaks the first word of a paragraph, but breaks a later long word", () => {
    expect(layoutText(fakeMeasurer(), "abcdefghijklmn", style).lines).toEqual(["abcdefghijklmn"]);
    expect(layoutText(fakeMeasurer(), "ab abcdefghijklmn", style).lines).toEqual(["ab", "abcdefghij", "klmn"]);
    expect(layoutText(fakeMeasurer(), "ab abcdefghijklmn x", style).lines).toEqual(["ab", "abcdefghij", "klmn x"]);
  });

  it("keeps empty lines between paragraphs and gives nothing for blank text", () => {
    expect(layoutText(fakeMeasurer(), "one\n\ntwo", style).lines).toEqual(["one", "", "two"]);
    expect(layoutText(fakeMeasurer(), "  \n ", style)).toEqual({ lines: [], width: 0, height: 0, lineHeight: 12 });
  });

  it("sets the font text from weight, size and family", () => {
    const m = fakeMeasurer();
    layoutText(m, "x", { ...style, weight: 700, size: 33 });
    expect(m.font).toBe("700 33px Test");
  });

  it("adds installed faces after ones the system may lack", () => {
    const m = fakeMeasurer();
    layoutText(m, "x", { ...style, font: "Impact, Anton, 'Arial Black', sans-serif" });
    expect(m.font).toBe("400 10px Impact, Anton, 'Arial Black', sans-serif");
    layoutText(m, "x", { ...style, font: "Arial, Helvetica, sans-serif" });
    expect(m.font).toBe("400 10px Arial, 'Liberation Sans', Helvetica, sans-serif");
    layoutText(m, "x", { ...style, font: "'Courier New', monospace" });
    expect(m.font).toBe("400 10px 'Courier New', 'Liberation Mono', monospace");
  });
});

describe("fitTextSize", () => {
  const base = { font: "Test", weight: 400, lineHeight: 1, letterSpacing: 0 };

  it("takes the largest size when it fits", () => {
    expect(fitTextSize(fakeMeasurer(), "hi", base, { maxWidth: 100, maxHeight: 100 }, { min: 5, max: 40 })).toBe(40);
  });

  it("bisects to a size that fits, bounded below by min", () => {
    // "abcdefghij" is 5 × size wide: fits while size <= 20.
    const size = fitTextSize(fakeMeasurer(), "abcdefghij", base, { maxWidth: 100, maxHeight: 100 }, { min: 5, max: 40 });
    expect(size).toBeLessThanOrEqual(20);
    expect(size).toBeGreaterThan(19.9);
    // Never fits: the lower end stays at min.
    expect(fitTextSize(fakeMeasurer(), "abcdefghij", base, { maxWidth: 1, maxHeight: 1 }, { min: 5, max: 40 })).toBe(5);
  });
});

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

describe("bubbleShape", () => {
  function recorder() {
    const calls: [string, ...number[]][] = [];
    const rec = new Proxy({} as import("./template").Path2DTarget, {
      get: (_t, name: string) => (...args: number[]) => calls.push([name, ...args]),
    });
    return { rec, calls };
  }

  it("aims the curved tail at its target from inside the body", () => {
    const shape = bubbleShape("rounded", 200, 100, 0.42, { x: 0, y: 150 }, { width: 20, curve: 0 });
    const { rec, calls } = recorder();
    shape.tail!(rec);
    const curves = calls.filter((c) => c[0] === "quadraticCurveTo");
    expect(curves[0].slice(3)).toEqual([0, 150]);
    const [, gx, gy] = calls.find((c) => c[0] === "moveTo")!;
    // The base sits at 0.86 of the way to the edge (50 down), half the tail's base to the side.
    expect(gy).toBeCloseTo(43);
    expect(Math.abs(gx)).toBeCloseTo(10);
  });

  it("reaches past the box for a burst and draws nothing for none", () => {
    expect(bubbleShape("burst", 100, 60, 0.42, null, null).bleed).toBeCloseTo(14);
    expect(bubbleShape("none", 100, 60, 0.42, { x: 5, y: 5 }, { width: 1, curve: 0 })).toEqual({ body: null, tail: null, bleed: 0 });
    expect(bubbleShape("ellipse", 100, 60, 0.42, { x: 0, y: 90 }, null).tail).toBeNull();
    expect(bubbleShape("thought", 100, 60, 0.42, { x: 0, y: 90 }, null).tail).not.toBeNull();
  });
});
