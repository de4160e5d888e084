import { describe, expect, it } from "vitest";
import type { StickerBlurb, StickerTemplate } from "../render/sticker";
import type { PinrollCollection, PinrollSticker } from "./client";
import { blurbsToTemplate, collectionEmoji, doneSummary, effectList, failureLine, firstChoice, selectStickers, stickerTitle } from "./convert";

const blurb = (over: Partial<StickerBlurb> = {}): StickerBlurb => ({
  id: "b1",
  x: 0.5,
  y: 0.9,
  w: 0.6,
  rotation: 0,
  shape: "none",
  radius: 0.3,
  fill: "#ffffff",
  padding: 0.02,
  font: "Bangers",
  weight: 700,
  size: 0.08,
  color: "#111111",
  align: "center",
  lineHeight: 1.1,
  letterSpacing: 0,
  ...over,
});

const centred = (blurbs: StickerBlurb[], extra: Partial<StickerTemplate> = {}): StickerTemplate => ({
  artwork: { x: 0.5, y: 0.5, scale: 1, rotation: 0 },
  effects: [],
  blurbs,
  ...extra,
});

// 400 × 400, no effects, margin 2: the box keeps 1 − 4/512 of the square.
const h = 400 / (404 * 0.9921875);

describe("blurbsToTemplate", () => {
  it("maps a blurb of a centred square picture onto the picture file", () => {
    const t = blurbsToTemplate(centred([blurb()]), 400, 400, 2)!;
    expect(t.version).toBe(1);
    expect(t.caption).toBeNull();
    const [slot] = t.layers;
    expect(slot.x).toBeCloseTo(0.5, 4);
    expect(slot.y).toBeCloseTo(0.8992, 4);
    expect(slot.w).toBeCloseTo(0.6 * h, 6);
    expect(slot.padding).toBeCloseTo(0.02 * h, 6);
    expect(slot).toMatchObject({ id: "b1", style: "sticker", hint: "Words", uppercase: false, valign: "middle", autoSize: true });
  });

  it("has no template without text boxes", () => {
    expect(blurbsToTemplate(centred([]), 400, 400, 2)).toBeUndefined();
    expect(blurbsToTemplate({}, 400, 400, 2)).toBeUndefined();
  });

  it.each([
    ["x far left", { x: -0.5 }, "x", 0.04],
    ["x far right", { x: 1.5 }, "x", 0.96],
    ["y far up", { y: -0.5 }, "y", 0.04],
    ["y far down", { y: 1.5 }, "y", 0.96],
    ["a narrow box", { w: 0.01 }, "w", 0.2],
    ["a wide box", { w: 3 }, "w", 1],
  ] as const)("clamps %s", (_name, over, field, want) => {
    const [slot] = blurbsToTemplate(centred([blurb(over)]), 400, 400, 2)!.layers;
    expect(slot[field]).toBeCloseTo(want, 6);
  });

  it("sizes fitted words automatically and fixed ones from the blurb", () => {
    const [auto, absent, fixed] = blurbsToTemplate(
      centred([blurb({ id: "a", autoSize: true }), blurb({ id: "b", autoSize: undefined }), blurb({ id: "c", autoSize: false, size: 0.08 })]),
      400,
      400,
      2,
    )!.layers;
    expect(auto.size).toBeCloseTo(0.11 * h, 6);
    expect(auto.autoSize).toBe(true);
    expect(absent.size).toBeCloseTo(0.11 * h, 6);
    expect(absent.autoSize).toBe(true);
    expect(fixed.size).toBeCloseTo(0.08 * h, 6);
    expect(fixed.autoSize).toBe(false);
  });

  it("adds the fallback fonts to the blurb's font list", () => {
    const [slot] = blurbsToTemplate(centred([blurb({ font: "Bangers, Impact" })]), 400, 400, 2)!.layers;
    expect(slot.font).toBe("Bangers, Impact, 'DM Sans', sans-serif");
  });

  it("makes bubbles of shaped boxes, with tail, anchor and effects scaled", () => {
    const [slot] = blurbsToTemplate(
      centred([
        blurb({
          shape: "rounded",
          anchor: { x: 0.5, y: 0.5 },
          tail: { width: 0.1, curve: 0.2 },
          effects: [{ kind: "outline", width: 4, color: "#000" }],
        }),
      ]),
      400,
      400,
      2,
    )!.layers;
    expect(slot.style).toBe("bubble");
    expect(slot.shape).toBe("rounded");
    expect(slot.anchor!.x).toBeCloseTo(0.5, 4);
    expect(slot.tail!.width).toBeCloseTo(0.1 * h, 6);
    expect(slot.tail!.curve).toBeCloseTo(0.2 * h, 6);
    expect(slot.effects).toEqual([{ kind: "outline", width: 4 * h, color: "#000" }]);
  });

  it("places boxes against a wide picture's own height and the effects' room", () => {
    // 200 × 100 with a 10 px outline: margin 12, the box keeps 1 − 24/512.
    const k = 1 - 24 / 512;
    const t = blurbsToTemplate(centred([blurb({ x: 0.5, y: 0.5 })], { effects: [{ kind: "outline", width: 10, color: "#fff" }] }), 200, 100, 12)!;
    const [slot] = t.layers;
    expect(slot.x).toBeCloseTo(0.5, 6);
    expect(slot.y).toBeCloseTo(0.5, 6);
    expect(slot.w).toBeCloseTo(clampW(0.6 * (200 / (224 * k))), 6);
  });
});

const clampW = (w: number) => Math.min(1, Math.max(0.2, w));

describe("collections", () => {
  it.each([
    ["shared", "😂", true],
    ["private", "📒", false],
    ["team", "📒", false],
    ["", "📒", false],
  ])("a collection of kind %j gets %s and starts shared: %s", (kind, emoji, shared) => {
    expect(collectionEmoji({ kind })).toBe(emoji);
    expect(firstChoice({ kind })).toEqual({ take: true, shared });
  });

  it("selects stickers of ticked collections and, when chosen, those in none", () => {
    const collections: PinrollCollection[] = [
      { id: 1, name: "A", kind: "shared", count: 1 },
      { id: "b", name: "B", kind: "private", count: 1 },
    ];
    const s = (id: string, collectionId: PinrollSticker["collectionId"]): PinrollSticker => ({ id, name: id, src: "/x", tags: [], collectionId });
    const stickers = [s("in-a", 1), s("in-b", "b"), s("loose", null), s("unknown", 9)];
    const choices = new Map([
      ["1", { take: true, shared: true }],
      ["b", { take: false, shared: false }],
    ]);
    expect(selectStickers(stickers, collections, choices, true).map((x) => x.id)).toEqual(["in-a", "loose"]);
    expect(selectStickers(stickers, collections, choices, false).map((x) => x.id)).toEqual(["in-a"]);
  });
});

describe("the run's result", () => {
  it("names a failed sticker by its name, else its id", () => {
    expect(failureLine({ name: "Cat", id: 3 }, "bad path")).toBe("Cat: bad path");
    expect(failureLine({ name: "", id: 3 }, "bad path")).toBe("3: bad path");
  });

  it("titles a sticker by its words, else its name", () => {
    expect(stickerTitle({ text: "hi", name: "Cat" })).toBe("hi");
    expect(stickerTitle({ text: "", name: "Cat" })).toBe("Cat");
    expect(stickerTitle({ text: null, name: "" })).toBeUndefined();
  });

  it("counts every failure and shows the first eight", () => {
    const failed = Array.from({ length: 10 }, (_, i) => `s${i}: broken`);
    const summary = doneSummary({ imported: 3, failed });
    expect(summary.imported).toBe("3");
    expect(summary.failed).toBe(", 10 couldn’t be");
    expect(summary.lines).toEqual(failed.slice(0, 8));
    expect(doneSummary({ imported: 0, failed: [] })).toEqual({ imported: "0", failed: null, lines: [] });
  });
});

describe("effectList", () => {
  it("keeps known effects within the renderer's ranges and drops the rest", () => {
    expect(
      effectList([
        { kind: "outline", width: 1e9, color: "#fff" },
        { kind: "shadow", dx: -1e9, dy: 3, blur: "x", color: 5 },
        { kind: "sparkle" },
        null,
        { kind: "glow", radius: 12, color: "#0f0" },
      ]),
    ).toEqual([
      { kind: "outline", width: 64, color: "#fff" },
      { kind: "shadow", dx: -128, dy: 3, blur: 0, color: "#000000" },
      { kind: "glow", radius: 12, color: "#0f0" },
    ]);
    expect(effectList("outline")).toEqual([]);
  });
});
