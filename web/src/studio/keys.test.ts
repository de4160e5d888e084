import { describe, expect, it } from "vitest";
import type { StudioDoc } from "./model/document";
import { newStudioDoc, shapeLayer } from "./model/make";
import { editorKeyAction, keyEdit, type KeyAction, type KeyInput } from "./keys";

const key = (k: string, more: Partial<KeyInput> = {}) =>
  editorKeyAction({ key: k, ctrl: false, shift: false, inField: false, hasSelection: true, brushSize: 18, ...more });

describe("keyboard map", () => {
  it.each([
    ["Escape in a field blurs it", key("Escape", { inField: true }), { kind: "blur" }],
    ["Ctrl+Z undoes", key("z", { ctrl: true }), { kind: "undo" }],
    ["Ctrl+Shift+Z redoes, Shift giving a capital", key("Z", { ctrl: true, shift: true }), { kind: "redo" }],
    ["Ctrl+Y redoes", key("y", { ctrl: true }), { kind: "redo" }],
    ["Ctrl+S stores, also in a field", key("s", { ctrl: true, inField: true }), { kind: "save" }],
    ["Ctrl+D duplicates, also in a field", key("d", { ctrl: true, inField: true }), { kind: "duplicate" }],
    ["Ctrl+0 fits", key("0", { ctrl: true }), { kind: "zoom", detail: "fit" }],
    ["Ctrl+1 shows actual size", key("1", { ctrl: true }), { kind: "zoom", detail: "100" }],
    ["Ctrl+= zooms in", key("=", { ctrl: true }), { kind: "zoom", detail: "in" }],
    ["Ctrl++ zooms in", key("+", { ctrl: true, shift: true }), { kind: "zoom", detail: "in" }],
    ["Ctrl+- zooms out", key("-", { ctrl: true }), { kind: "zoom", detail: "out" }],
    ["Ctrl+Shift+C copies", key("C", { ctrl: true, shift: true }), { kind: "copy" }],
    ["Ctrl+] raises", key("]", { ctrl: true }), { kind: "raise" }],
    ["Ctrl+[ lowers", key("[", { ctrl: true }), { kind: "lower" }],
    ["Delete removes", key("Delete"), { kind: "delete" }],
    ["Backspace removes", key("Backspace"), { kind: "delete" }],
    ["Escape deselects", key("Escape"), { kind: "deselect" }],
    ["Shift+ArrowLeft nudges by 10", key("ArrowLeft", { shift: true }), { kind: "nudge", dx: -10, dy: 0 }],
    ["ArrowDown nudges by 1", key("ArrowDown"), { kind: "nudge", dx: 0, dy: 1 }],
    ["[ shrinks the brush", key("["), { kind: "brush", size: 14 }],
    ["] grows the brush", key("]"), { kind: "brush", size: 23 }],
    ["] at 180 stops at 200", key("]", { brushSize: 180 }), { kind: "brush", size: 200 }],
    ["[ at 1 stays 1", key("[", { brushSize: 1 }), { kind: "brush", size: 1 }],
    ["V is the move tool", key("v"), { kind: "tool", tool: "move" }],
    ["Shift+B is still the brush", key("B", { shift: true }), { kind: "tool", tool: "brush" }],
    ["U is shapes", key("u"), { kind: "tool", tool: "shape" }],
  ])("%s", (_name, result, action) => {
    expect(result?.action).toEqual(action);
  });

  it.each([
    ["Ctrl+Z in a field", key("z", { ctrl: true, inField: true })],
    ["Ctrl+Y in a field", key("y", { ctrl: true, inField: true })],
    ["Delete in a field", key("Delete", { inField: true })],
    ["a tool key in a field", key("t", { inField: true })],
    ["an arrow in a field", key("ArrowLeft", { inField: true })],
    ["[ in a field", key("[", { inField: true })],
    ["Ctrl+C without Shift", key("c", { ctrl: true })],
    ["Ctrl+D without a selection", key("d", { ctrl: true, hasSelection: false })],
    ["Delete without a selection", key("Delete", { hasSelection: false })],
    ["an arrow without a selection", key("ArrowUp", { hasSelection: false })],
    ["Ctrl+V for the tool", key("v", { ctrl: true })],
    ["a letter with no tool", key("q")],
  ])("%s does nothing", (_name, result) => {
    expect(result?.action ?? null).toBeNull();
  });

  it("suppresses the browser for Ctrl rows, deletions and arrows only", () => {
    expect(key("s", { ctrl: true })?.prevent).toBe(true);
    expect(key("Backspace")?.prevent).toBe(true);
    expect(key("ArrowUp")?.prevent).toBe(true);
    expect(key("v")?.prevent).toBe(false);
  });
});

describe("keys that edit the selection", () => {
  const page = newStudioDoc(100, 100);
  const doc: StudioDoc = { ...page, layers: ["A", "B", "C"].map((id) => ({ ...shapeLayer(page, "rect"), id, name: id })) };
  const ids = (d: StudioDoc | undefined) => d?.layers.map((l) => l.id).join("");

  it.each<[string, string | null, KeyAction, string | undefined, string | null | undefined]>([
    ["raises one step", "A", { kind: "raise" }, "BAC", "A"],
    ["lowers one step", "C", { kind: "lower" }, "ACB", "C"],
    ["lowers the bottom layer nowhere", "A", { kind: "lower" }, "ABC", "A"],
    ["deletes and selects nothing", "B", { kind: "delete" }, "AC", null],
    ["nudges in place", "B", { kind: "nudge", dx: -10, dy: 1 }, "ABC", "B"],
    ["edits nothing without a selection", null, { kind: "delete" }, undefined, undefined],
    ["edits nothing for a layer gone", "Z", { kind: "raise" }, undefined, undefined],
    ["leaves other keys to the editor", "B", { kind: "undo" }, undefined, undefined],
  ])("%s", (_name, selected, action, order, after) => {
    const r = keyEdit(doc, selected, action);
    expect(ids(r?.doc)).toBe(order);
    expect(r?.selected).toBe(after);
  });

  it("nudges by the step and selects a duplicate above its original", () => {
    expect(keyEdit(doc, "B", { kind: "nudge", dx: -10, dy: 1 })?.doc.layers[1].t).toMatchObject({ x: 40, y: 51 });
    const r = keyEdit(doc, "B", { kind: "duplicate" });
    expect(r?.doc.layers.map((l) => l.name)).toEqual(["A", "B", "B copy", "C"]);
    expect(r?.selected).toBe(r?.doc.layers[2].id);
  });
});
