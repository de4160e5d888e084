import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Picture } from "./media";

afterEach(() => {
  vi.restoreAllMocks();
  // jsdom's images have no decode() of their own.
  delete (HTMLImageElement.prototype as Partial<HTMLImageElement>).decode;
});


describe("Picture", () => {
  function loaded(decodes: boolean[], size = [640, 480]) {
    let n = 0;
    Object.defineProperty(HTMLImageElement.prototype, "decode", {
      configurable: true,
      writable: true,
      value: () =>
        decodes[n++] ?? true ? Promise.resolve() : Promise.reject(new DOMException("Decoding error.", "EncodingError")),
    });
    vi.spyOn(HTMLImageElement.prototype, "naturalWidth", "get").mockReturnValue(size[0]);
    vi.spyOn(HTMLImageElement.prototype, "naturalHeight", "get").mockReturnValue(size[1]);
  }

  it.each([
    ["keeps the image element for a file the engine shows", [true, true], "IMG"],
    ["draws a file the engine can't show in its place", [true, false], "CANVAS"],
  ])("%s, and tells its size", async (_n, decodes, tag) => {
    loaded(decodes);
    const sizes: number[][] = [];
    const view = render(<Picture src="asset://localhost/a.jpg" alt="cat" limit={360} lazy onSize={(w, h) => sizes.push([w, h])} />);
    const img = view.container.querySelector("img")!;
    expect([img.getAttribute("loading"), img.getAttribute("decoding"), img.draggable]).toEqual(["lazy", "async", false]);
    await act(async () => {
      fireEvent.load(img);
    });
    const shown = view.container.firstElementChild!;
    expect(shown.tagName).toBe(tag);
    if (tag === "CANVAS") expect(shown.getAttribute("aria-label")).toBe("cat");
    expect(sizes).toEqual([[640, 480]]);
  });

  it("shows the next address as an image again, also when the check of the last ends after it", async () => {
    loaded([true, false, true, true]);
    const view = render(<Picture src="asset://localhost/a.jpg" alt="" limit={360} />);
    const img = view.container.querySelector("img")!;
    fireEvent.load(img);
    // The meme's thumbnail arrives before the check of its file has ended.
    view.rerender(<Picture src="asset://localhost/a.webp" alt="" limit={360} />);
    await act(async () => {});
    expect(view.container.firstElementChild!.tagName).toBe("IMG");
    await act(async () => {
      fireEvent.load(view.container.querySelector("img")!);
    });
    expect(view.container.firstElementChild!.tagName).toBe("IMG");
  });
});
