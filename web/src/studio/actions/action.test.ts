import { describe, expect, it } from "vitest";
import { newStudioDoc } from "../model/make";
import { actionForKey, type KeyPress, type StudioAction } from "./action";

const action = (name: string, more: Partial<StudioAction> = {}): StudioAction => ({
  name,
  keys: [{ key: "k" }],
  prevent: true,
  run: () => {},
  ...more,
});
const state = { doc: newStudioDoc(100, 100), selected: null, brushSize: 18 };
const found = (actions: StudioAction[], press: Partial<KeyPress>) =>
  actionForKey(actions, { key: "k", ctrl: false, shift: false, inField: false, ...press }, state)?.name ?? null;

describe("matching a key to an action", () => {
  it.each<[string, StudioAction[], Partial<KeyPress>, string | null]>([
    ["a capital letter is its lower case", [action("a")], { key: "K", shift: true }, "a"],
    ["Ctrl is not held unless bound", [action("a")], { ctrl: true }, null],
    ["Ctrl held must be bound", [action("a", { keys: [{ key: "k", ctrl: true }] })], { ctrl: false }, null],
    ["Ctrl either way", [action("a", { keys: [{ key: "k", ctrl: "either" }] })], { ctrl: true }, "a"],
    ["Shift either way unless bound", [action("a", { keys: [{ key: "k", shift: false }] })], { shift: true }, null],
    ["a field keeps its keys", [action("a")], { inField: true }, null],
    ["an action for fields too", [action("a", { inField: "also" })], { inField: true }, "a"],
    ["an action for fields only", [action("a", { inField: "only" })], { inField: false }, null],
    ["the first bound wins", [action("a"), action("b")], {}, "a"],
    ["a disabled first leaves the key alone", [action("a", { enabled: () => false }), action("b")], {}, null],
    ["an action out of its place gives way", [action("a", { inField: "only" }), action("b")], {}, "b"],
  ])("%s", (_name, actions, press, name) => {
    expect(found(actions, press)).toBe(name);
  });
});
