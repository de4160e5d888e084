import { describe, expect, it } from "vitest";
import { fakeEditor } from "../../test/studioFakes";
import { newStudioDoc, shapeLayer } from "../model/make";
import type { StudioDoc } from "../model/document";
import { studioKeyAction, type KeyPress } from ".";

const page = newStudioDoc(100, 100);
const doc: StudioDoc = { ...page, layers: ["A", "B", "C"].map((id) => ({ ...shapeLayer(page, "rect"), id, name: id })) };

interface Held extends Partial<KeyPress> {
  selected?: string | null;
  brushSize?: number;
}

/** A key pressed in the editor with B selected: the action it ran, and what that did. */
function press(key: string, held: Held = {}) {
  const { selected = "B", brushSize = 18, ...modifiers } = held;
  const input: KeyPress = { key, ctrl: false, shift: false, inField: false, ...modifiers };
  const { editor, calls } = fakeEditor(doc, selected, brushSize);
  const action = studioKeyAction(input, editor);
  action?.run(editor, input);
  return { action, calls, edited: editor.edited };
}

describe("keyboard map", () => {
  // Every key the editor has answered, with whether the browser's own action is kept from running.
  it.each<[string, string, Held, string, boolean]>([
    ["Escape in a field blurs it", "Escape", { inField: true }, "blur", false],
    ["Ctrl+Escape in a field blurs it", "Escape", { inField: true, ctrl: true }, "blur", false],
    ["Ctrl+Z undoes", "z", { ctrl: true }, "undo", true],
    ["Ctrl+Shift+Z redoes, Shift giving a capital", "Z", { ctrl: true, shift: true }, "redo", true],
    ["Ctrl+Y redoes", "y", { ctrl: true }, "redo", true],
    ["Ctrl+S stores, also in a field", "s", { ctrl: true, inField: true }, "save", true],
    ["Ctrl+D duplicates, also in a field", "d", { ctrl: true, inField: true }, "edit A,B,B copy,C; selects B copy", true],
    ["Ctrl+0 fits", "0", { ctrl: true }, "zoom fit", true],
    ["Ctrl+0 fits in a field too", "0", { ctrl: true, inField: true }, "zoom fit", true],
    ["Ctrl+1 shows actual size", "1", { ctrl: true }, "zoom 100", true],
    ["Ctrl+= zooms in", "=", { ctrl: true }, "zoom in", true],
    ["Ctrl++ zooms in", "+", { ctrl: true, shift: true }, "zoom in", true],
    ["Ctrl+- zooms out", "-", { ctrl: true }, "zoom out", true],
    ["Ctrl+Shift+C copies", "C", { ctrl: true, shift: true }, "copy", true],
    ["Ctrl+Shift+C copies in a field too", "C", { ctrl: true, shift: true, inField: true }, "copy", true],
    ["Ctrl+] raises", "]", { ctrl: true }, "edit A,C,B; selects B", true],
    ["Ctrl+[ lowers", "[", { ctrl: true }, "edit B,A,C; selects B", true],
    ["Ctrl+] raises in a field too", "]", { ctrl: true, inField: true }, "edit A,C,B; selects B", true],
    ["Delete removes", "Delete", {}, "edit A,C; selects null", true],
    ["Backspace removes", "Backspace", {}, "edit A,C; selects null", true],
    ["Escape deselects", "Escape", {}, "deselect", false],
    ["Shift+ArrowLeft nudges", "ArrowLeft", { shift: true }, "edit A,B,C; selects B", true],
    ["ArrowDown nudges", "ArrowDown", {}, "edit A,B,C; selects B", true],
    ["[ shrinks the brush", "[", {}, "brush 14", false],
    ["] grows the brush", "]", {}, "brush 23", false],
    ["] at 180 stops at 200", "]", { brushSize: 180 }, "brush 200", false],
    ["[ at 1 stays 1", "[", { brushSize: 1 }, "brush 1", false],
    ["[ shrinks the brush with nothing selected", "[", { selected: null }, "brush 14", false],
    ["V is the move tool", "v", {}, "tool move", false],
    ["T is the text tool", "t", {}, "tool text", false],
    ["Shift+B is still the brush", "B", { shift: true }, "tool brush", false],
    ["E is the eraser", "e", {}, "tool eraser", false],
    ["U is shapes", "u", {}, "tool shape", false],
    ["H is the hand", "h", {}, "tool hand", false],
  ])("%s", (_name, key, held, done, prevent) => {
    const r = press(key, held);
    expect(r.calls).toEqual([done]);
    expect(r.action?.prevent).toBe(prevent);
  });

  it.each<[string, string, Held, number, number]>([
    ["Shift+ArrowLeft", "ArrowLeft", { shift: true }, -10, 0],
    ["ArrowRight", "ArrowRight", {}, 1, 0],
    ["ArrowUp", "ArrowUp", {}, 0, -1],
    ["Shift+ArrowDown", "ArrowDown", { shift: true }, 0, 10],
  ])("%s nudges by %d, %d", (_name, key, held, dx, dy) => {
    const before = doc.layers[1].t;
    expect(press(key, held).edited?.layers[1].t).toMatchObject({ x: before.x + dx, y: before.y + dy });
  });

  it.each<[string, string, Held]>([
    ["Ctrl+Z in a field", "z", { ctrl: true, inField: true }],
    ["Ctrl+Y in a field", "y", { ctrl: true, inField: true }],
    ["Delete in a field", "Delete", { inField: true }],
    ["a tool key in a field", "t", { inField: true }],
    ["an arrow in a field", "ArrowLeft", { inField: true }],
    ["[ in a field", "[", { inField: true }],
    ["Escape with Ctrl outside a field", "Escape", { ctrl: true }],
    ["Ctrl+C without Shift", "c", { ctrl: true }],
    ["Ctrl+D without a selection", "d", { ctrl: true, selected: null }],
    ["Ctrl+] without a selection", "]", { ctrl: true, selected: null }],
    ["Ctrl+[ for a layer gone", "[", { ctrl: true, selected: "Z" }],
    ["Delete without a selection", "Delete", { selected: null }],
    ["Ctrl+Delete", "Delete", { ctrl: true }],
    ["an arrow without a selection", "ArrowUp", { selected: null }],
    ["Ctrl+an arrow", "ArrowUp", { ctrl: true }],
    ["Ctrl+V for the tool", "v", { ctrl: true }],
    ["a letter with no tool", "q", {}],
  ])("%s does nothing and leaves the key to the browser", (_name, key, held) => {
    const r = press(key, held);
    expect(r.action).toBeNull();
    expect(r.calls).toEqual([]);
  });
});
