import { describe, expect, it } from "vitest";
import { fitTextSize, layoutText, type Measurer } from "./textLayout";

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
