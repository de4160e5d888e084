import { describe, expect, it } from "vitest";
import { dab, firstMask, pushUndo, stickerIngestOptions, workingSize } from "./stickerMaker";

describe("sticker maker state", () => {
  it("keeps at most 21 masks on the undo list, newest last", () => {
    let list: Uint8Array[] = [];
    for (let i = 0; i < 25; i++) list = pushUndo(list, new Uint8Array([i]));
    expect(list).toHaveLength(21);
    expect(list[0][0]).toBe(4);
    expect(list[20][0]).toBe(24);
  });

  it("sizes the brush in screen pixels whatever the zoom", () => {
    const mask = new Uint8Array(200 * 200).fill(255);
    // Shown at half size: a brush of 18 erases a disc of radius 36 picture pixels.
    const next = dab(mask, 200, 200, { clientX: 60, clientY: 60 }, { left: 10, top: 10, width: 100, height: 100 }, 18, false);
    expect(mask.every((v) => v === 255)).toBe(true);
    expect(next[100 * 200 + 100 + 36]).toBe(0);
    expect(next[100 * 200 + 100 + 37]).toBe(255);
    expect(next[(100 - 36) * 200 + 100]).toBe(0);
  });

  it("works at most 900 pixels on the longer side, never enlarged", () => {
    expect(workingSize(1800, 900)).toEqual({ w: 900, h: 450 });
    expect(workingSize(300, 200)).toEqual({ w: 300, h: 200 });
  });

  it("keeps everything of a picture that is already transparent", () => {
    const data = new Uint8ClampedArray(10 * 10 * 4).fill(255);
    for (let i = 0; i < 10; i++) data[i * 4 + 3] = 0;
    expect(firstMask({ data, width: 10, height: 10 }).every((v) => v === 255)).toBe(true);
    const opaque = new Uint8ClampedArray(10 * 10 * 4).fill(255);
    expect(firstMask({ data: opaque, width: 10, height: 10 }).every((v) => v === 0)).toBe(true);
  });

  it.each([
    [{ title: "Cat", tags: ["a"], binders: ["b1"] }, { title: "Cat (sticker)", kind: "sticker", tags: ["a"], binderId: "b1" }],
    [{ title: "", tags: [], binders: ["b1", "b2"] }, { title: undefined, kind: "sticker", tags: [], binderId: undefined }],
  ])("names and files the sticker after its meme", (meme, options) => {
    expect(stickerIngestOptions(meme)).toEqual(options);
  });
});
