import { describe, expect, it } from "vitest";
import { libraryKeyAction, type KeyFields, type LibraryKeyState } from "./keys";

const press = (key: string, event: Partial<KeyFields> = {}, state: Partial<LibraryKeyState> = {}) =>
  libraryKeyAction(
    { key, ctrlKey: false, metaKey: false, inField: false, ...event },
    { studio: false, dialogOpen: false, hasSelection: true, hasQuery: false, ...state },
  );

describe("library keyboard map", () => {
  it.each([
    ["Ctrl+C copies the selected meme", press("c", { ctrlKey: true }), { kind: "copy" }, true],
    ["Cmd+C copies too", press("c", { metaKey: true }), { kind: "copy" }, true],
    ["Ctrl+Shift+C copies, Shift giving a capital", press("C", { ctrlKey: true }), { kind: "copy" }, true],
    ["Ctrl+F focuses the search and selects its text", press("f", { ctrlKey: true }), { kind: "search", selectText: true }, true],
    ["Ctrl+F works from a field", press("f", { ctrlKey: true, inField: true }), { kind: "search", selectText: true }, true],
    ["Ctrl+F works over a dialog", press("f", { ctrlKey: true }, { dialogOpen: true }), { kind: "search", selectText: true }, true],
    ["/ focuses the search", press("/"), { kind: "search", selectText: false }, true],
    ["Escape clears the query first", press("Escape", {}, { hasQuery: true }), { kind: "clearQuery" }, false],
    ["Escape in the search field clears it", press("Escape", { inField: true }, { hasQuery: true }), { kind: "clearQuery" }, false],
    ["Escape without a query deselects", press("Escape"), { kind: "deselect" }, false],
    ["Escape without a selection still deselects", press("Escape", {}, { hasSelection: false }), { kind: "deselect" }, false],
  ])("%s", (_name, result, action, prevent) => {
    expect(result).toEqual({ action, prevent });
  });

  it.each([
    ["Ctrl+C while typing in a field", press("c", { ctrlKey: true, inField: true })],
    ["Ctrl+C with a dialog open", press("c", { ctrlKey: true }, { dialogOpen: true })],
    ["Ctrl+C with nothing selected", press("c", { ctrlKey: true }, { hasSelection: false })],
    ["/ while typing in a field", press("/", { inField: true })],
    ["/ with a dialog open", press("/", {}, { dialogOpen: true })],
    ["Ctrl+/", press("/", { ctrlKey: true })],
    ["Escape with a dialog open, which closes itself", press("Escape", {}, { dialogOpen: true, hasQuery: true })],
    // Binders and memes are deleted from their buttons, which ask first.
    ["Delete on a binder", press("Delete")],
    ["Backspace on a binder", press("Backspace")],
    ["F without Ctrl", press("f")],
    ["C without Ctrl", press("c")],
    ["Ctrl+F in the studio", press("f", { ctrlKey: true }, { studio: true })],
    ["Ctrl+C in the studio", press("c", { ctrlKey: true }, { studio: true })],
    ["/ in the studio", press("/", {}, { studio: true })],
    ["Escape in the studio", press("Escape", {}, { studio: true, hasQuery: true })],
  ])("%s does nothing", (_name, result) => {
    expect(result).toBeNull();
  });
});
