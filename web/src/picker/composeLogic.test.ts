import { describe, expect, it, vi } from "vitest";
import {
  allBlanksEmpty,
  composeOutputName,
  fieldEnter,
  initialWords,
  keptTitle,
  RenderCache,
  renderKey,
  setWord,
  type WordEntries,
} from "./composeLogic";

const two = [
  { key: "top", hint: "Top text" },
  { key: "bottom", hint: "Bottom text" },
];
const three = [...two, { key: "third", hint: "Third" }];
const named = { slug: "drake", title: "Drake" };

describe("initialWords", () => {
  it.each([
    [null, []],
    ["top|bottom", [["top", "top"], ["bottom", "bottom"]]],
    [" a | b | extra ", [["top", "a"], ["bottom", "b"]]],
    ["only", [["top", "only"]]],
    ["|second", [["bottom", "second"]]],
    ["", []],
  ])("%j", (text, expected) => {
    expect(initialWords(two, text)).toEqual(expected);
  });
});

describe("entry order", () => {
  it("the second blank typed first comes first in the name and the kept title", () => {
    let w: WordEntries = [];
    w = setWord(w, "bottom", "second");
    w = setWord(w, "top", "first");
    w = setWord(w, "bottom", "second!");
    expect(composeOutputName(named, w)).toBe("second! first");
    expect(keptTitle(w)).toBe("second! — first");
  });

  it("an emptied blank keeps its place", () => {
    let w: WordEntries = [];
    w = setWord(w, "top", "a");
    w = setWord(w, "third", "x");
    w = setWord(w, "third", "");
    w = setWord(w, "bottom", "c");
    expect(composeOutputName(named, w)).toBe("a  c");
    expect(keptTitle(w)).toBe("a —  — c");
  });
});

describe("composeOutputName", () => {
  it.each([
    [[], "drake"],
    [[["top", "   "]], "drake"],
    [[["top", "x".repeat(50)]], "x".repeat(40)],
  ] as [WordEntries, string][])("%j", (w, expected) => {
    expect(composeOutputName(named, w)).toBe(expected);
  });

  it("falls back to the title, then to meme", () => {
    expect(composeOutputName({ slug: "", title: "Drake" }, [])).toBe("Drake");
    expect(composeOutputName({ slug: "", title: "" }, [])).toBe("meme");
  });

  it.each([
    ["😂".repeat(50), "😂".repeat(40)],
    ["a" + "😂".repeat(45), "a" + "😂".repeat(39)],
    ["👍🏽".repeat(45), "👍🏽".repeat(40)],
    ["👨‍👩‍👧".repeat(41), "👨‍👩‍👧".repeat(40)],
  ])("cuts %s at whole characters", (text, expected) => {
    const name = composeOutputName(named, [["top", text]]);
    expect(name).toBe(expected);
    expect(() => encodeURIComponent(name)).not.toThrow();
  });
});

describe("fieldEnter", () => {
  it.each([
    [[["top", "a"], ["bottom", "b"], ["third", "c"]], 0, false, { kind: "submit" }],
    [[["top", "a"], ["bottom", "b"]], 0, false, { kind: "focus", index: 2 }],
    [[["top", "a"], ["third", "c"]], 0, false, { kind: "focus", index: 1 }],
    [[["top", "a"], ["bottom", " "]], 0, true, { kind: "submit" }],
    [[["top", "a"]], 2, false, { kind: "submit" }],
  ] as [WordEntries, number, boolean, unknown][])("%j in field %i", (w, index, shift, expected) => {
    expect(fieldEnter(three, w, index, shift)).toEqual(expected);
  });

  it("all blanks blank disables the actions", () => {
    expect(allBlanksEmpty(two, [["top", "  "]])).toBe(true);
    expect(allBlanksEmpty(two, [["bottom", "b"]])).toBe(false);
    expect(allBlanksEmpty([], [])).toBe(true);
  });
});

describe("RenderCache", () => {
  it("renders once for unchanged words and again after any change", async () => {
    const cache = new RenderCache<string>();
    const make = vi.fn(async () => `r${make.mock.calls.length}`);
    const a: WordEntries = [["top", "a"]];
    expect(await cache.get(renderKey(a), make)).toBe("r1");
    expect(await cache.get(renderKey([["top", "a"]]), make)).toBe("r1");
    expect(make).toHaveBeenCalledTimes(1);
    expect(await cache.get(renderKey(setWord(a, "top", "b")), make)).toBe("r2");
    expect(await cache.get(renderKey(setWord(a, "bottom", "")), make)).toBe("r3");
    expect(make).toHaveBeenCalledTimes(3);
  });

  it("a failed render is not remembered", async () => {
    const cache = new RenderCache<string>();
    await expect(cache.get("k", () => Promise.reject("broken"))).rejects.toBe("broken");
    expect(await cache.get("k", async () => "ok")).toBe("ok");
  });
});
