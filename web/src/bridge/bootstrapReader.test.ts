import { describe, expect, it } from "vitest";
import { binder, boot, meme } from "../test/bridge";
import { BootstrapReader } from "./bootstrapReader";

// Feeds a reply in pieces of the given sizes, cycling through them.
function read(text: string, sizes: number[], batchChars = 900) {
  const reader = new BootstrapReader(batchChars);
  for (let at = 0, k = 0; at < text.length; k++) {
    const n = sizes[k % sizes.length];
    reader.push(text.slice(at, at + n));
    at += n;
  }
  return reader.finish();
}

const awkward = ['say },{"id":"x" twice', "back\\slash\\", "quote \" and ] and }", "émoji 😂 ünïcode", "", "plain"];
const library = Array.from({ length: 60 }, (_, i) =>
  meme({ title: awkward[i % awkward.length], slug: `s${i}`, tags: i % 2 ? ["a", "},{\"id\":\""] : [], template: i % 7 ? null : '{"version":1}' }),
);
const reply = boot({ memes: library, binders: [binder({ members: [{ id: "u1", name: "Sam", role: "owner", memes: 1 }] })], settings: { onboarded: true, gridSize: 200 } });

describe("BootstrapReader", () => {
  it.each([[[1]], [[7, 3000]], [[8192]], [[97, 13, 401]], [[1 << 20]]])("gives what one parse gives, in pieces of %j", (sizes) => {
    const text = JSON.stringify(reply);
    expect(read(text, sizes)).toEqual(JSON.parse(text));
  });

  it("parses most of the list before the end has come", () => {
    const text = JSON.stringify(reply);
    const reader = new BootstrapReader(900);
    reader.push(text.slice(0, text.length - 100));
    expect(reader.memes.length).toBeGreaterThan(library.length / 2);
    reader.push(text.slice(text.length - 100));
    expect(reader.finish()).toEqual(JSON.parse(text));
  });

  it.each([
    ["an empty library", JSON.stringify(boot())],
    ["a reply with blanks", JSON.stringify(reply, null, 1)],
    ["a reply in another key order", JSON.stringify({ settings: {}, memes: library, binders: [] })],
    ["memes holding objects with ids", JSON.stringify({ ...reply, memes: library.map((m) => ({ ...m, extra: [{ id: "a" }, { id: "b" }] })) })],
  ])("reads %s as one parse does", (_name, text) => {
    expect(read(text, [40])).toEqual(JSON.parse(text));
  });

  it("fails on a cut-off reply as parsing does", () => {
    const text = JSON.stringify(reply);
    expect(() => read(text.slice(0, text.length - 30), [64])).toThrow(SyntaxError);
  });
});
