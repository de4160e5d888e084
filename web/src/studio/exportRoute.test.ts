import { describe, expect, it } from "vitest";

import { meme } from "../test/bridge";
import type { Binder } from "../bridge/types";
import { imageLayerFromMeme, newStudioDoc, textLayer } from "./model/make";
import type { StudioDoc } from "./model/document";
import { fakeMeasure } from "../test/studioFakes";
import { exportRoute, exportStart, suggestedFileName, type ExportKind, type ExportRoute } from "./exportRoute";
import { setTextMeasurer } from "./model/measure";

setTextMeasurer(fakeMeasure);

const page = { ...newStudioDoc(400, 300), name: "Cat night!" };
const cat = meme({ id: "cat", tags: ["cat", "night"] });
const dog = meme({ id: "dog", tags: ["dog", "cat"] });
const pictures: StudioDoc = { ...page, layers: [imageLayerFromMeme(cat, page), imageLayerFromMeme(dog, page)] };
const words = { ...textLayer(page, "classic", "Hi"), slot: true };

describe("whether an export starts", () => {
  it.each<[string, StudioDoc, ExportKind, object]>([
    ["a page with nothing visible is refused", { ...pictures, layers: pictures.layers.map((l) => ({ ...l, visible: false })) }, "copy", { refused: "empty" }],
    ["a picture exports with its places for words", pictures, "file", { refused: null, hideSlots: false, template: undefined }],
    ["a template needs a place for words", pictures, "template", { refused: "noSlots" }],
    ["a template hides its places for words", { ...pictures, layers: [...pictures.layers, words] }, "template", { refused: null, hideSlots: true, template: { version: 1, layers: [{ hint: "Hi" }] } }],
  ])("%s", (_name, doc, kind, expected) => {
    expect(exportStart(doc, kind)).toMatchObject(expected);
  });
});

describe("where an export goes", () => {
  const binders = [{ id: "b1", name: "Reactions" }] as Binder[];
  const route = (kind: ExportKind, over: { binderId?: string | null; animated?: boolean; doc?: StudioDoc } = {}) =>
    exportRoute(kind, over.doc ?? pictures, { animated: over.animated ?? false, ext: over.animated ? "gif" : "png" }, {
      binderId: over.binderId ?? null,
      template: kind === "template" ? { version: 1, caption: null, layers: [] } : undefined,
      memes: [cat, dog],
      binders,
    });

  it.each<[string, ExportRoute, ExportRoute]>([
    ["a still copy", route("copy"), { to: "clipboard", name: "Cat night!", notice: "Copied — paste it anywhere" }],
    ["a moving copy", route("copy", { animated: true }), { to: "clipboard", name: "Cat night!", notice: "Copied — paste it anywhere, it still moves" }],
    ["an unnamed drag", route("drag", { doc: { ...pictures, name: "" } }), { to: "drag", name: "meme" }],
    ["a file named after the page, of the rendered type", route("file", { animated: true }), { to: "file", fileName: "Cat night.gif", notice: "Saved" }],
    ["the binder", route("binder"), { to: "library", ingest: { title: "Cat night!", binderId: null, tags: ["cat", "night", "dog"] }, notice: "Saved to your binder" }],
    ["a named binder", route("binder", { binderId: "b1" }), { to: "library", ingest: { title: "Cat night!", binderId: "b1", tags: ["cat", "night", "dog"] }, notice: "Saved to Reactions" }],
    ["a binder gone", route("binder", { binderId: "b9" }), { to: "library", ingest: { title: "Cat night!", binderId: "b9", tags: ["cat", "night", "dog"] }, notice: "Saved to your binder" }],
    ["a template, kept apart from its picture's twins", route("template"), { to: "library", ingest: { title: "Cat night!", tags: ["cat", "night", "dog"], template: '{"version":1,"caption":null,"layers":[]}', distinct: true }, notice: "Saved as a template — find it in Templates" }],
  ])("%s", (_name, result, expected) => {
    expect(result).toEqual(expected);
  });

  it("tags with at most 8 of the pictures' tags", () => {
    const many = meme({ id: "many", tags: ["a", "b", "c", "d", "e", "f", "g", "h", "i"] });
    const doc = { ...page, layers: [imageLayerFromMeme(many, page)] };
    const r = exportRoute("binder", doc, { animated: false, ext: "png" }, { binderId: null, template: undefined, memes: [many], binders });
    expect(r.to === "library" && r.ingest.tags).toEqual(["a", "b", "c", "d", "e", "f", "g", "h"]);
  });
});

describe("file names from titles", () => {
  it.each([
    ["Café night!", "png", "Caf night.png"],
    ["  spaced out  ", "gif", "spaced out.gif"],
    ["😀😀", "jpg", "meme.jpg"],
    ["", "png", "meme.png"],
    ["a_b-c 1", "png", "a_b-c 1.png"],
    ["../../etc/passwd", "png", "etcpasswd.png"],
  ])("%s → %s", (name, ext, expected) => {
    expect(suggestedFileName(name, ext)).toBe(expected);
  });
});

