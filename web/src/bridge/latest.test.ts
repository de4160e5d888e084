import { describe, expect, it } from "vitest";
import { beginEdit, resolveEdit, sameSet, sameValue, settleEdit, type LocalEdit } from "./latest";

const eq = sameValue as (a: string, b: string) => boolean;

/** "a" in the library, then the edits "b" and "c" sent. */
function twoEdits(): LocalEdit<string> {
  return beginEdit(beginEdit(null, "a", "b"), "a", "c");
}

describe("local edits over library reloads", () => {
  it("builds each edit on the one before and keeps it while any is unanswered", () => {
    const edit = twoEdits();
    expect(edit.value).toBe("c");
    expect(edit.inFlight).toBe(2);
    for (const library of ["a", "b", "c", "z"]) expect(resolveEdit(edit, library, eq)).toBe(edit);
    expect(resolveEdit(settleEdit(edit, true), "z", eq)).not.toBeNull();
  });

  it.each([
    ["the value before the edits", "a", "kept"],
    ["an earlier edit", "b", "kept"],
    ["the latest edit", "c", "library"],
    ["a value none of the edits made", "z", "library"],
  ])("once answered, a reload with %s shows the %s value", (_what, library, shown) => {
    const answered = settleEdit(settleEdit(twoEdits(), true), true);
    const resolved = resolveEdit(answered, library, eq);
    expect(resolved ? resolved.value : library).toBe(shown === "kept" ? "c" : library);
  });

  it("shows the library's value once a failed edit is answered", () => {
    const answered = settleEdit(settleEdit(twoEdits(), false), true);
    expect(resolveEdit(answered, "a", eq)).toBeNull();
  });

  it("compares binder lists as sets", () => {
    const edit = settleEdit(beginEdit(null, ["x"], ["x", "y"]), true);
    expect(resolveEdit(edit, ["y", "x"], sameSet)).toBeNull();
    expect(resolveEdit(edit, ["x"], sameSet)).toBe(edit);
  });
});
