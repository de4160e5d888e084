import { describe, expect, it } from "vitest";
import { meme } from "../test/bridge";
import { newStudioDoc, textLayer } from "./model/make";
import {
  chooseBubble,
  chooseStyle,
  clampPageSide,
  clickShapeSize,
  collageDoc,
  fitView,
  lookPressed,
  lookOf,
  relativeTime,
  remixList,
  setOutlineWidth,
  shapeDrag,
  signedScale,
  snapMove,
  snapRotation,
  toggleEffect,
  wheelView,
  zoomCommand,
} from "./editing";

describe("home", () => {
  const now = 10_000_000_000;
  it.each([
    [59, "just now"],
    [90, "2 min ago"],
    [3599, "60 min ago"],
    [5400, "2 h ago"],
    [-100, "just now"],
  ])("%s s ago reads %s", (s, text) => {
    expect(relativeTime(now - s * 1000, now)).toBe(text);
  });
  it("gives the date after a day", () => {
    expect(relativeTime(now - 86400 * 1000, now)).toBe(new Date(now - 86400 * 1000).toLocaleDateString());
  });

  it("puts templates first, then use, then the newest", () => {
    const plain = meme({ useCount: 10, createdAt: 5 });
    const template = meme({ useCount: 1, template: "{}", createdAt: 1 });
    const older = meme({ useCount: 0, createdAt: 2 });
    const newer = meme({ useCount: 0, createdAt: 3 });
    expect(remixList([older, plain, newer, template], "").map((m) => m.id)).toEqual([
      template.id,
      plain.id,
      newer.id,
      older.id,
    ]);
  });

  it("lays a collage out 2 × 2, each fitted to 500 px", () => {
    const doc = collageDoc([meme({ width: 1000, height: 500 }), meme({ width: 100, height: 250 }), meme(), meme(), meme()]);
    expect(doc).toMatchObject({ width: 1080, height: 1080, name: "Collage", background: "#ffffff" });
    expect(doc.layers.map((l) => [l.t.x, l.t.y])).toEqual([
      [270, 270],
      [810, 270],
      [270, 810],
      [810, 810],
    ]);
    expect(doc.layers[0].t.scaleX).toBe(0.5);
    expect(doc.layers[1].t.scaleX).toBe(2);
    expect(collageDoc([]).layers).toEqual([]);
  });
});

describe("view", () => {
  it("fits with 40 px around and never above 200 %", () => {
    expect(fitView(1080, 1080, 1000, 500)).toEqual({ zoom: 1, ox: 40, oy: 290 });
    expect(fitView(2000, 2000, 100, 100).zoom).toBe(2);
  });

  it("stops wheel zoom at 5 % and 800 %, about the pointer", () => {
    let v = { zoom: 1, ox: 0, oy: 0 };
    for (let i = 0; i < 50; i++) v = wheelView(v, { deltaX: 0, deltaY: -500, ctrl: true, shift: false }, 100, 100);
    expect(v.zoom).toBe(8);
    // The page point under the pointer stays put.
    expect((100 - v.ox) / v.zoom).toBeCloseTo(100);
    for (let i = 0; i < 80; i++) v = wheelView(v, { deltaX: 0, deltaY: 500, ctrl: true, shift: false }, 100, 100);
    expect(v.zoom).toBe(0.05);
  });

  it("pans with the wheel, sideways with Shift", () => {
    const v = { zoom: 1, ox: 0, oy: 0 };
    expect(wheelView(v, { deltaX: 5, deltaY: 10, ctrl: false, shift: false }, 0, 0)).toEqual({ zoom: 1, ox: -5, oy: -10 });
    expect(wheelView(v, { deltaX: 5, deltaY: 10, ctrl: false, shift: true }, 0, 0)).toEqual({ zoom: 1, ox: -10, oy: 0 });
  });

  it("zooms in and out by steps within the limits", () => {
    expect(zoomCommand({ zoom: 7, ox: 0, oy: 0 }, "in", 800, 600, 100, 100).zoom).toBe(8);
    expect(zoomCommand({ zoom: 0.06, ox: 0, oy: 0 }, "out", 800, 600, 100, 100).zoom).toBe(0.05);
    expect(zoomCommand({ zoom: 3, ox: 0, oy: 0 }, "100", 800, 600, 100, 100).zoom).toBe(1);
  });
});

describe("gestures", () => {
  it("snaps the centre within 8 screen pixels, not with Alt", () => {
    expect(snapMove(507, 300, 1000, 1000, 1, false)).toEqual({ x: 500, y: 300 });
    expect(snapMove(509, 300, 1000, 1000, 1, false)).toEqual({ x: 509, y: 300 });
    // At half zoom 8 screen pixels are 16 page pixels.
    expect(snapMove(515, 485, 1000, 1000, 0.5, false)).toEqual({ x: 500, y: 500 });
    expect(snapMove(507, 503, 1000, 1000, 1, true)).toEqual({ x: 507, y: 503 });
  });

  it.each([
    [89, false, 90],
    [91.5, false, 90],
    [87, false, 87],
    [-1, false, 0],
    [52, true, 45],
    [53, true, 60],
    [400, false, 400],
  ])("rotation %s (Shift %s) ends at %s", (angle, shift, expected) => {
    expect(snapRotation(angle, shift)).toBe(expected);
  });

  it("draws a shape up and to the left, square with Shift", () => {
    expect(shapeDrag({ x: 100, y: 100 }, { x: 60, y: 80 }, "rect", true)).toEqual({ x: 80, y: 80, w: 40, h: 40 });
    expect(shapeDrag({ x: 100, y: 100 }, { x: 60, y: 80 }, "line", true)).toEqual({ x: 80, y: 90, w: -40, h: -20 });
  });

  it("gives a clicked shape a quarter of the smaller side", () => {
    expect(clickShapeSize("rect", 1000, 800)).toEqual({ w: 200, h: 200 });
    expect(clickShapeSize("arrow", 1000, 800)).toEqual({ w: 200, h: 80 });
  });

});

describe("properties", () => {
  const doc = newStudioDoc(1000, 1000);
  const classic = textLayer(doc, "classic", "Hi", undefined, { w: 0.7, size: 0.08 });

  it("choosing Speech bubble keeps width and size and takes the bubble's own look", () => {
    const s = chooseStyle(classic.style, "bubble");
    expect(s).toMatchObject({ style: "bubble", shape: "rounded", w: 0.7, size: 0.08, anchor: { x: 0.62, y: 0.7 }, id: classic.style.id });
    expect(s.tail).toEqual({ width: 0.05, curve: 0 });
    expect(s.effects).toEqual([{ kind: "outline", width: 3, color: "#363633" }]);
    expect(chooseStyle(s, "plain").anchor).toBeNull();
  });

  it("removes the outline at 0 and puts a black one at the front again", () => {
    const shadowed = toggleEffect(classic.style, "shadow");
    const none = setOutlineWidth(shadowed, 0);
    expect(none.effects.map((e) => e.kind)).toEqual(["shadow"]);
    expect(setOutlineWidth(none, 4).effects[0]).toEqual({ kind: "outline", width: 4, color: "#000000" });
  });

  it("Drop shadow twice leaves the effects as they were", () => {
    expect(toggleEffect(toggleEffect(classic.style, "shadow"), "shadow").effects).toEqual(classic.style.effects);
    expect(toggleEffect(classic.style, "glow").effects.at(-1)).toEqual({ kind: "glow", radius: 12, color: "#ffec4f" });
  });

  it("a bubble keeps or adds its tail; none drops the tip only", () => {
    const b = chooseBubble(classic.style, "ellipse");
    expect(b).toMatchObject({ shape: "ellipse", anchor: { x: 0.62, y: 0.7 }, tail: { width: 0.05, curve: 0 } });
    expect(chooseBubble(b, "none")).toMatchObject({ shape: "none", anchor: null, tail: { width: 0.05, curve: 0 } });
  });

  it("shows a look pressed when the values match by hand", () => {
    const vintage = { sepia: 70, contrast: 90, brightness: 105, saturate: 80 };
    expect(lookPressed(lookOf(vintage), vintage)).toBe(true);
    expect(lookPressed(lookOf(vintage), {})).toBe(false);
  });

  it("keeps a mirrored layer mirrored on the Scale slider", () => {
    expect(signedScale({ scaleX: -1, scaleY: 0 }, 2)).toEqual({ scaleX: -2, scaleY: 2 });
  });

  it.each([
    ["5", 16],
    ["9000", 4096],
    ["", 16],
    ["640", 640],
  ])("a page side typed as %s becomes %s", (text, n) => {
    expect(clampPageSide(text)).toBe(n);
  });
});
