import { afterEach, describe, expect, it } from "vitest";
import { isFieldTarget } from "./fieldTarget";

afterEach(() => document.body.replaceChildren());

function place(html: string): HTMLElement {
  const host = document.createElement("div");
  host.innerHTML = html;
  document.body.append(host);
  return host.querySelector("[data-target]") as HTMLElement;
}

describe("isFieldTarget", () => {
  it.each([
    ['<input data-target type="text">', true],
    ["<textarea data-target></textarea>", true],
    ["<select data-target><option>a</option></select>", true],
    ["<select><option data-target>a</option></select>", true],
    ['<div contenteditable="true" data-target></div>', true],
    ['<div contenteditable=""><b data-target>x</b></div>', true],
    ['<div contenteditable="plaintext-only" data-target></div>', true],
    ['<div contenteditable="false" data-target></div>', false],
    ["<button data-target>Go</button>", false],
    ["<div data-target></div>", false],
  ])("%s → %s", (html, field) => expect(isFieldTarget(place(html))).toBe(field));

  it("is false for what is no element", () => {
    expect(isFieldTarget(null)).toBe(false);
    expect(isFieldTarget(window)).toBe(false);
    expect(isFieldTarget(document)).toBe(false);
  });
});
