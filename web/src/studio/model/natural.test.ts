import { describe, expect, it } from "vitest";

import { memeSource } from "../../test/studioFakes";
import { collageDoc } from "../editing";
import { placeMemeEdit, updateLayer } from "../operations";
import type { MemeSource, StudioDoc } from "./document";
import type { ImageLayer } from "./image";
import { emptyPanel, newStudioDoc, textLayer } from "./make";
import { adoptNaturalSizes } from "./natural";
import { remixToDoc } from "./remix";

// A video as the library stores it right after saving: no size. Its frames are 640 × 360.
const video = (over: Partial<MemeSource> = {}) =>
  memeSource({ kind: "video", mime: "video/webm", path: "/lib/media/v.webm", width: null, height: null, ...over });
const ownSize = (w: number, h: number) => (layer: ImageLayer) => (layer.path === "/lib/media/v.webm" ? { w, h } : undefined);

const pictures = (doc: StudioDoc) => doc.layers.filter((l): l is ImageLayer => l.kind === "image");
const placed = (doc: StudioDoc) => pictures(doc).map((l) => ({ w: l.w, h: l.h, t: l.t, frame: l.frame, standIn: l.standIn }));

const page = () => newStudioDoc(1080, 1080);
const withPanel = () => ({ ...page(), layers: [emptyPanel({ x: 40, y: 40, w: 500, h: 500 }, "Panel")] });
const withPicture = () =>
  placeMemeEdit({ ...page() }, memeSource({ width: 400, height: 300 }), null, null, null).doc;

// Each way a meme is placed, as a function of the meme: with the media's size adopted
// afterwards it must give what the same placement gives when the library knows the size.
const placements: [string, (m: MemeSource) => StudioDoc][] = [
  ["a layer added to a square page", (m) => placeMemeEdit(page(), m, null, null, null).doc],
  ["a layer dropped at a point", (m) => placeMemeEdit(page(), m, { x: 300, y: 700 }, null, null).doc],
  [
    "an empty panel filled",
    (m) => {
      const d = withPanel();
      return placeMemeEdit(d, m, null, d.layers[0].id, null).doc;
    },
  ],
  [
    "a picture replaced in place",
    (m) => {
      const d = withPicture();
      return placeMemeEdit(d, m, null, d.layers[0].id, null).doc;
    },
  ],
  ["a collage", (m) => collageDoc([m])],
  ["a remix", (m) => remixToDoc(m)],
];

describe("a picture placed before its size was known", () => {
  it.each(placements)("%s takes the media's size as if the library had known it", (_, place) => {
    for (const [w, h] of [
      [640, 360],
      [600, 400],
      [4000, 1000],
      [90, 300],
    ]) {
      const guessed = place(video());
      expect(pictures(guessed)[0]).toMatchObject({ w: 512, h: 512 });
      expect(pictures(guessed)[0].standIn).toBeDefined();
      const adopted = adoptNaturalSizes(guessed, ownSize(w, h));
      const known = place(video({ width: w, height: h }));
      expect([adopted.width, adopted.height]).toEqual([known.width, known.height]);
      const [got, want] = [placed(adopted)[0], placed(known)[0]];
      expect(got.standIn).toBeUndefined();
      expect(want.standIn).toBeUndefined();
      expect([got.w, got.h, got.frame]).toEqual([want.w, want.h, want.frame]);
      for (const k of ["x", "y", "scaleX", "scaleY", "rotation"] as const) expect(got.t[k]).toBeCloseTo(want.t[k], 9);
    }
  });

  it.each([
    ["a panel", withPanel],
    ["a picture", () => ({ ...page(), layers: [] })],
  ])("placed into %s and then replaced by a meme whose size is stored, keeps no stand-in", (_, start) => {
    const first = start();
    const into = first.layers[0]?.id ?? null;
    const guessed = placeMemeEdit(first, video(), null, into, null);
    const replaced = placeMemeEdit(guessed.doc, memeSource({ width: 300, height: 100 }), null, guessed.selected, null).doc;
    expect(pictures(replaced)[0]).toMatchObject({ w: 300, h: 100 });
    expect(pictures(replaced)[0].standIn).toBeUndefined();
  });

  it("keeps a size the user has set as the box the picture fits in", () => {
    const guessed = placeMemeEdit(page(), video(), null, null, null).doc;
    const layer = guessed.layers[0];
    const scaled = updateLayer(guessed, layer.id, { t: { ...layer.t, x: 100, scaleX: 0.5, scaleY: 0.5 } });
    const [got] = pictures(adoptNaturalSizes(scaled, ownSize(600, 400)));
    expect([got.w, got.h, got.t.x]).toEqual([600, 400, 100]);
    // The user's 256 × 256 box holds it: 256 wide.
    expect(got.t.scaleX * got.w).toBeCloseTo(256, 9);
    expect(got.t.scaleY).toBe(got.t.scaleX);
  });

  it("leaves a remix's page alone once the user has changed it, and fits the picture in it", () => {
    const guessed = { ...remixToDoc(video()), width: 800, height: 1000 };
    const adopted = adoptNaturalSizes(guessed, ownSize(640, 360));
    expect([adopted.width, adopted.height]).toEqual([800, 1000]);
    expect(pictures(adopted)[0].t.scaleX).toBeCloseTo(800 / 640, 9);
  });

  it("moves the remix's other layers with its page", () => {
    const d = remixToDoc(video());
    const words = { ...textLayer(d, "classic", "Top"), t: { x: 500, y: 100, scaleX: 1, scaleY: 1, rotation: 0 } };
    const adopted = adoptNaturalSizes({ ...d, layers: [...d.layers, words] }, ownSize(640, 360));
    expect(adopted.layers[1].t).toMatchObject({ x: 320, y: 36 });
  });

  it("changes nothing before the media's size is known, nor a picture whose size was stored", () => {
    const guessed = placeMemeEdit(page(), video(), null, null, null).doc;
    expect(adoptNaturalSizes(guessed, () => undefined)).toBe(guessed);
    expect(adoptNaturalSizes(guessed, () => ({ w: 0, h: 10 }))).toBe(guessed);
    const sized = placeMemeEdit(page(), video({ width: 100, height: 50 }), null, null, null).doc;
    expect(adoptNaturalSizes(sized, ownSize(640, 360))).toBe(sized);
  });

  it.each([
    ["text", "big"],
    ["no fit", { scale: 1 }],
    ["a bad fit", { scale: 1, fit: { kind: "fit", w: -1, h: 10, grow: true } }],
    ["a fit of another kind", { scale: 1, fit: { kind: "spiral" } }],
  ])("leaves a stored stand-in it cannot read (%s) as it was", (_, standIn) => {
    const guessed = placeMemeEdit(page(), video(), null, null, null).doc;
    const odd = updateLayer(guessed, guessed.layers[0].id, { standIn } as unknown as Partial<ImageLayer>);
    expect(adoptNaturalSizes(odd, ownSize(640, 360))).toBe(odd);
  });
});
