import { describe, expect, it } from "vitest";
import { meme } from "../test/bridge";
import { filterMemes, hidesOnBlur, pickerKey, pickerResults, templateShortcut } from "./pickerLogic";

const tpl = meme({ id: "drake", slug: "drake", title: "Drake", template: "{}", binders: ["b1"] });
const olderTpl = meme({ id: "drake-old", slug: "drake", title: "Old drake", template: "{}" });
const plain = meme({ id: "cat", slug: "cat", title: "Drake cat" });
const library = [tpl, olderTpl, plain];

describe("templateShortcut", () => {
  it.each([
    ["/drake top|bottom", "drake", "top|bottom"],
    ["drake top|bottom", "drake", "top|bottom"],
    ["  /DRAKE   no words here  ", "drake", "no words here"],
    ["/drake", null, null],
    ["/drake   ", null, null],
    ["drake", null, null],
    ["/cat hello", null, null],
    ["/nothing hello", null, null],
    ["///", null, null],
    ["/ drake words", null, null],
  ])("%j", (query, id, words) => {
    const s = templateShortcut(library, query);
    expect(s ? s.meme.id : null).toBe(id);
    expect(s ? s.words : null).toBe(words);
  });

  it("needs the template among the filtered memes", () => {
    const outside = filterMemes(library, { kind: "binder", id: "b2" });
    expect(templateShortcut(outside, "/drake top|bottom")).toBeNull();
    expect(pickerResults(filterMemes(library, { kind: "binder", id: "b1" }), "/drake a|b").results).toEqual([tpl]);
  });
});

describe("pickerResults", () => {
  it("a shortcut shows only its template", () => {
    expect(pickerResults(library, "/drake top|bottom").results).toEqual([tpl]);
  });

  it("a query of slashes is searched and keeps library order", () => {
    const fav = meme({ favorite: true });
    const list = [plain, fav];
    expect(pickerResults(list, "///").results).toEqual([plain, fav]);
    expect(pickerResults(list, "").results).toEqual([fav, plain]);
  });

  it("a blank query gives 80 memes in the default order, favourites first", () => {
    const many = Array.from({ length: 200 }, (_, i) => meme({ favorite: i === 150, useCount: i % 7 }));
    const { results } = pickerResults(many, "  ");
    expect(results).toHaveLength(80);
    expect(results[0]).toBe(many[150]);
    expect(results[1].useCount).toBe(6);
  });
});

describe("pickerKey", () => {
  const six = Array.from({ length: 6 }, () => meme());
  const withTemplate = [tpl, plain];
  const field = (key: string, caret: number | null = 3, shift = false) => ({ key, caret, shift });
  it.each([
    // key, selection, results, action, prevented
    [field("Escape"), 0, six, { kind: "dismiss" }, true],
    [field("ArrowRight"), 0, six, { kind: "select", index: 1 }, false],
    [field("ArrowRight"), 5, six, { kind: "select", index: 5 }, false],
    [field("ArrowLeft", 3), 2, six, { kind: "none" }, false],
    [field("ArrowLeft", 0), 2, six, { kind: "select", index: 1 }, false],
    [field("ArrowLeft", 0), 0, six, { kind: "select", index: 0 }, false],
    [field("ArrowLeft", null), 2, six, { kind: "none" }, false],
    [field("ArrowDown"), 0, six, { kind: "select", index: 4 }, true],
    [field("ArrowDown"), 3, six, { kind: "select", index: 5 }, true],
    [field("ArrowUp"), 5, six, { kind: "select", index: 1 }, true],
    [field("ArrowUp"), 2, six, { kind: "select", index: 0 }, true],
    [field("Enter"), 1, six, { kind: "choose", withWords: true }, true],
    [field("Enter", 3, true), 1, six, { kind: "choose", withWords: false }, true],
    [field("Enter"), 0, [], { kind: "none" }, false],
    [field("ArrowDown"), 0, [], { kind: "none" }, true],
    [field("Tab"), 0, withTemplate, { kind: "choose", withWords: true }, true],
    [field("Tab"), 1, withTemplate, { kind: "none" }, false],
    [field("a"), 1, six, { kind: "none" }, false],
  ])("%j at %i", (key, selection, results, action, prevented) => {
    const out = pickerKey(key, selection, results);
    expect(out.action).toEqual(action);
    expect(out.preventDefault).toBe(prevented);
  });
});

describe("hidesOnBlur", () => {
  it.each([
    [false, false, true],
    [true, false, false],
    [false, true, false],
    [true, true, false],
  ])("sending %s composing %s", (sending, composing, hides) => {
    expect(hidesOnBlur({ sending, composing })).toBe(hides);
  });
});
