import { describe, expect, it } from "vitest";
import { acceleratorFromKey, recordKey, type KeyPress } from "./shortcut";

const press = (code: string, mods: string = "", key?: string): KeyPress => ({
  code,
  key,
  ctrlKey: mods.includes("c"),
  metaKey: mods.includes("m"),
  altKey: mods.includes("a"),
  shiftKey: mods.includes("s"),
});

describe("acceleratorFromKey", () => {
  it.each([
    // modifiers in their fixed order, whatever was pressed first
    ["KeyM", "cs", "CommandOrControl+Shift+M"],
    ["Space", "cs", "CommandOrControl+Shift+Space"],
    ["KeyS", "csa", "CommandOrControl+Alt+Shift+S"],
    ["KeyS", "sa", "Alt+Shift+S"],
    ["KeyK", "m", "CommandOrControl+K"],
    ["KeyK", "cm", "CommandOrControl+K"],
    ["Digit1", "s", "Shift+1"],
    ["Digit0", "a", "Alt+0"],
    ["F1", "c", "CommandOrControl+F1"],
    ["F24", "a", "Alt+F24"],
    ["Enter", "c", "CommandOrControl+Enter"],
    ["Backquote", "c", "CommandOrControl+Backquote"],
    ["Slash", "a", "Alt+Slash"],
    ["Period", "c", "CommandOrControl+Period"],
    ["Comma", "c", "CommandOrControl+Comma"],
    ["Semicolon", "c", "CommandOrControl+Semicolon"],
    ["Quote", "c", "CommandOrControl+Quote"],
    ["BracketLeft", "c", "CommandOrControl+BracketLeft"],
    ["BracketRight", "c", "CommandOrControl+BracketRight"],
    ["Backslash", "c", "CommandOrControl+Backslash"],
    ["Minus", "c", "CommandOrControl+Minus"],
    ["Equal", "c", "CommandOrControl+Equal"],
  ])("%s with %s gives %s", (code, mods, want) => {
    expect(acceleratorFromKey(press(code, mods))).toBe(want);
  });

  it.each([
    ["KeyA", ""], // no modifier
    ["Space", ""],
    ["F5", ""],
    ["ShiftLeft", "s"], // a modifier alone
    ["ControlLeft", "c"],
    ["AltRight", "a"],
    ["MetaLeft", "m"],
    ["Numpad1", "c"],
    ["NumpadEnter", "c"],
    ["ArrowUp", "c"],
    ["Tab", "c"],
    ["Escape", "c"],
    ["Backspace", "c"],
    ["Delete", "c"],
    ["Insert", "c"],
    ["Home", "c"],
    ["End", "c"],
    ["PageUp", "c"],
    ["PageDown", "c"],
    ["F25", "c"],
    ["IntlBackslash", "c"],
    ["", "c"],
  ])("%s with %s gives nothing", (code, mods) => {
    expect(acceleratorFromKey(press(code, mods))).toBeNull();
  });
});

describe("recordKey", () => {
  it.each([
    [press("Escape", "", "Escape"), { kind: "stop" }],
    [press("Escape", "cs", "Escape"), { kind: "stop" }],
    [press("Backspace", "", "Backspace"), { kind: "set", value: "" }],
    [press("Backspace", "cs", "Backspace"), { kind: "set", value: "" }],
    [press("Delete", "a", "Delete"), { kind: "set", value: "" }],
    [press("Space", "cs", " "), { kind: "set", value: "CommandOrControl+Shift+Space" }],
    [press("ShiftLeft", "s", "Shift"), { kind: "ignore" }],
    [press("Numpad1", "c", "1"), { kind: "ignore" }],
    [press("KeyA", "", "a"), { kind: "ignore" }],
    [press("Tab", "", "Tab"), { kind: "ignore" }],
  ])("%o → %o", (e, want) => {
    expect(recordKey(e)).toEqual(want);
  });
});
