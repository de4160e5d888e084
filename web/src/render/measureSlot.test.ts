import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { renderSlot } from "./captionPaint";
import { slotCases } from "../test/slotCases";
import { newSlot } from "./template";
import { measureSlot } from "./textLayout";

// jsdom has no canvas. The stand-in measures like an engine: a character is 0.55 of the
// font size wide (0.45 for Anton), plus the letter spacing; a font text it cannot read is
// refused and the one before stays. Every painting call is written down.
const painted: string[] = [];
let canvasesMade = 0;
const paintingCalls = new Set(["fillText", "strokeText", "fill", "stroke", "fillRect", "strokeRect", "drawImage", "putImageData"]);

function fakeContext() {
  const state = { font: "10px sans-serif", letterSpacing: "0px" };
  const measureText = (text: string) => {
    const m = /^(\d+ )?([\d.e+-]+)px (.+)$/.exec(state.font)!;
    const size = Number(m[2]);
    const per = m[3].startsWith("Anton") || m[3].startsWith("Impact") ? 0.45 : 0.55;
    const spacing = Number(/^(-?[\d.e+-]+)em$/.exec(state.letterSpacing)?.[1] ?? 0) * size;
    return { width: Array.from(text).length * (per * size + spacing) };
  };
  return new Proxy(state as Record<string, unknown>, {
    get(target, key: string) {
      if (key === "measureText") return measureText;
      if (key === "getImageData") return (_x: number, _y: number, w: number, h: number) => ({ data: new Uint8ClampedArray(w * h * 4) });
      if (key in target) return target[key];
      return (...args: unknown[]) => {
        if (paintingCalls.has(key)) painted.push(`${key}(${args.filter((a) => typeof a !== "object").join(",")})`);
      };
    },
    set(target, key: string, value: unknown) {
      if (key === "font" && (typeof value !== "string" || !/^(\d+ )?[\d.e+-]+px [^;{}]+$/.test(value))) return true;
      target[key] = value;
      return true;
    },
    has: (target, key) => key in target,
  });
}

class FakeCanvas {
  constructor(
    public width: number,
    public height: number,
  ) {
    canvasesMade++;
  }
  getContext() {
    return fakeContext();
  }
}

beforeAll(() => {
  vi.stubGlobal("OffscreenCanvas", FakeCanvas);
  vi.stubGlobal("ImageData", class {});
});
afterAll(() => vi.unstubAllGlobals());

const table = slotCases();
const slot = (style: string) => newSlot(style, { id: style })!;

describe("measureSlot", () => {
  it.each(table)("%s: the same answer as renderSlot, and nothing painted", (_, s, words, W, H) => {
    painted.length = 0;
    const madeBefore = canvasesMade;
    const measured = measureSlot(s, words, W, H);
    expect(painted).toEqual([]);
    expect(canvasesMade - madeBefore).toBeLessThanOrEqual(1);
    const rendered = renderSlot(s, words, W, H)!;
    expect(painted.length).toBeGreaterThan(0);
    const { surface, ...rest } = rendered;
    expect(measured).toEqual(rest);
    expect(measured!.half).toBe(surface.width / 2);
  });

  it("makes its one measuring context once", () => {
    measureSlot(slot("classic"), "warm", 480, 320);
    const before = canvasesMade;
    for (const [, s, words, W, H] of table) measureSlot(s, words, W, H);
    expect(canvasesMade).toBe(before);
  });

  it.each([
    ["blank words", slot("classic"), "  \n "],
    ["no words", slot("bubble"), ""],
  ])("gives nothing for %s, as renderSlot does", (_, s, words) => {
    expect(measureSlot(s, words, 480, 320)).toBeUndefined();
    expect(renderSlot(s, words, 480, 320)).toBeUndefined();
  });
});
