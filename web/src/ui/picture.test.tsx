import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { drawnSize, engineShows } from "./picture";
import { Picture } from "./media";

afterEach(() => {
  vi.restoreAllMocks();
  // jsdom's images have no decode() of their own.
  delete (HTMLImageElement.prototype as Partial<HTMLImageElement>).decode;
});

// An image whose decodings answer in turn: true resolves, false rejects.
function decodings(...answers: boolean[]) {
  let n = 0;
  return {
    decode: vi.fn(() => (answers[n++] ?? true ? Promise.resolve() : Promise.reject(new DOMException("Decoding error.", "EncodingError")))),
  };
}

describe("engineShows", () => {
  it.each([
    ["a whole file: both decodings pass", [true, true], true, 2],
    // A cut file: the first decoding can pass, every later one gives nothing.
    ["a cut file whose first decoding passes", [true, false], false, 2],
    ["a cut file already painted once", [false], false, 1],
  ])("%s", async (_n, answers, shows, decoded) => {
    const img = decodings(...answers);
    expect(await engineShows(img)).toBe(shows);
    expect(img.decode).toHaveBeenCalledTimes(decoded);
  });

  it("takes an engine without decode() at its word", async () => {
    expect(await engineShows({})).toBe(true);
  });
});

describe("drawnSize", () => {
  it.each([
    [4000, 3000, 360, { w: 360, h: 270 }],
    [400, 3000, 360, { w: 48, h: 360 }],
    [200, 100, 360, { w: 200, h: 100 }],
    [5000, 1, 360, { w: 360, h: 1 }],
  ])("%i × %i within %i", (w, h, limit, size) => {
    expect(drawnSize(w, h, limit)).toEqual(size);
  });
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
