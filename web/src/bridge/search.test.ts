import { describe, expect, it } from "vitest";
import { meme } from "../test/bridge";
import { defaultOrder, parseQuery, scoreMeme, searchMemes, searchMemesPlain, tagCounts } from "./search";

const ids = (list: { id: string }[]) => list.map((m) => m.id);

describe("parseQuery", () => {
  it.each([
    ["drake no", { words: ["drake", "no"], tags: [], kinds: [] }],
    ["#monday gif", { words: [], tags: ["monday"], kinds: ["gif"] }],
    ["/lgtm", { words: ["lgtm"], tags: [], kinds: [] }],
    ["//lgtm", { words: ["lgtm"], tags: [], kinds: [] }],
    ["gif", { words: ["gif"], tags: [], kinds: [] }],
    ["pic cat", { words: ["cat"], tags: [], kinds: ["image"] }],
    ["#", { words: ["#"], tags: [], kinds: [] }],
    ["  DRAKE   No ", { words: ["drake", "no"], tags: [], kinds: [] }],
    ["/ cat", { words: ["cat"], tags: [], kinds: [] }],
    ["/", { words: [], tags: [], kinds: [] }],
  ])("%j", (q, parsed) => {
    expect(parseQuery(q)).toEqual(parsed);
  });
});

describe("scoreMeme", () => {
  it.each([
    ["slug equals", { slug: "lgtm" }, "lgtm", 100],
    ["slug starts", { slug: "lgtm-stamp" }, "lgtm", 60],
    ["title starts", { title: "LGTM stamp" }, "lgtm", 55],
    ["title word starts before tag equals", { title: "big cat", tags: ["cat"] }, "cat", 40],
    ["tag equals", { tags: ["cat"] }, "cat", 45],
    ["tag starts", { tags: ["catnip"] }, "cat", 30],
    ["title contains", { title: "bobcat" }, "cat", 20],
    ["tag contains", { tags: ["bobcat"] }, "cat", 15],
    ["owner starts", { ownerName: "Catherine" }, "cat", 10],
    ["kind starts", { kind: "gif" as const }, "gif", 8],
    ["templ word on a template", { template: "{}" }, "templates", 8],
    ["punctuated title word", { title: "(cat" }, "cat", 20],
    ["two words add up", { slug: "drake", title: "no way" }, "drake no", 155],
    ["every word must match", { slug: "drake" }, "drake no", -1],
  ])("%s", (_name, fields, q, score) => {
    expect(scoreMeme(meme(fields), parseQuery(q))).toBe(score);
  });

  it("filters by kind and tag prefix before scoring", () => {
    expect(scoreMeme(meme({ kind: "gif", tags: ["monday-mood"] }), parseQuery("#monday gif"))).toBe(0);
    expect(scoreMeme(meme({ kind: "image", tags: ["monday"] }), parseQuery("#monday gif"))).toBe(-1);
    expect(scoreMeme(meme({ tags: ["cat"] }), parseQuery("#c #ca"))).toBe(0);
    expect(scoreMeme(meme({ tags: ["apple"] }), parseQuery("#a #b"))).toBe(-1);
    expect(scoreMeme(meme({ template: "{}", title: "cat" }), parseQuery("templates cat"))).toBe(55);
    expect(scoreMeme(meme({ title: "cat" }), parseQuery("templates cat"))).toBe(-1);
  });
});

describe("searchMemes", () => {
  it("returns the list itself for a query with nothing to search", () => {
    const list = [meme(), meme()];
    for (const q of ["", "   ", "/", "//"]) expect(searchMemes(list, q)).toBe(list);
  });

  it("ranks by score, then use count, then last use, then list order", () => {
    const stamp = meme({ title: "LGTM stamp" });
    const exact = meme({ slug: "lgtm" });
    expect(ids(searchMemes([stamp, exact], "lgtm"))).toEqual([exact.id, stamp.id]);

    const never = meme({ kind: "gif", tags: ["monday"], useCount: 2 });
    const later = meme({ kind: "gif", tags: ["monday"], useCount: 2, lastUsedAt: 50 });
    const most = meme({ kind: "gif", tags: ["monday"], useCount: 5 });
    const first = meme({ kind: "gif", tags: ["monday"] });
    const second = meme({ kind: "gif", tags: ["monday"] });
    const still = meme({ kind: "image", tags: ["monday"] });
    expect(ids(searchMemes([never, later, first, still, most, second], "#monday gif"))).toEqual(
      ids([most, later, never, first, second]),
    );
  });

  it("finds every GIF through the kind rule for gif alone, and filters for gif cat", () => {
    const g = meme({ kind: "gif" });
    const named = meme({ title: "gif party" });
    const gcat = meme({ kind: "gif", title: "cat" });
    expect(ids(searchMemes([g, named, gcat], "gif"))).toEqual(ids([named, g, gcat]));
    expect(ids(searchMemes([g, named, gcat], "gif cat"))).toEqual([gcat.id]);
  });

  it("does not find images through pic alone", () => {
    expect(searchMemes([meme({ kind: "image" })], "pic")).toEqual([]);
  });
});

describe("tagCounts and defaultOrder", () => {
  it("counts tags, most first, ties alphabetical", () => {
    const list = [meme({ tags: ["cat"] }), meme({ tags: ["cat", "dog"] }), meme({ tags: ["dog"] }), meme({ tags: ["ant"] })];
    expect(tagCounts(list)).toEqual([
      ["cat", 2],
      ["dog", 2],
      ["ant", 1],
    ]);
  });

  it("puts favourites first, then the last used", () => {
    const a = meme({ createdAt: 3 });
    const b = meme({ favorite: true, createdAt: 1 });
    const c = meme({ lastUsedAt: 10, createdAt: 2 });
    expect(ids(defaultOrder([a, b, c]))).toEqual(ids([b, c, a]));
  });
});

describe("the fast ranking gives the plain rule's results", () => {
  const words = ["cat", "cats", "dog", "big", "templ", "gif", "mood", "Drake", "déjà", "no"];
  const kinds = ["image", "gif", "video", "sticker"] as const;
  let seed = 3;
  const rnd = (k: number) => ((seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) >>> 8) % k;
  const w = () => words[rnd(words.length)];
  const library = Array.from({ length: 3000 }, () =>
    meme({
      title: rnd(6) ? `${w()} ${w()}` : "",
      slug: rnd(2) ? w().toLowerCase() + (rnd(2) ? "-" + w().toLowerCase() : "") : "",
      // A tag with a line break in it is looked at tag by tag.
      tags: rnd(50) ? Array.from({ length: rnd(4) }, () => w().toLowerCase()) : ["big\ncat", "no"],
      kind: kinds[rnd(4)],
      template: rnd(5) ? null : "{}",
      ownerName: rnd(7) ? null : "Cathy Dogson",
      useCount: rnd(3),
      // 0 and a time before 1970 rank as and after never used
      lastUsedAt: rnd(2) ? rnd(5) - 1 : null,
    }),
  );
  it.each(["cat", "c", "d", "D", "g", "big cat", "cat no", "t n", "templates", "te", "gif", "#ca", "gif mood", "#c #d video", "dé", "/no", "#", "zzz"])(
    "%j",
    (q) => {
      expect(ids(searchMemes(library, q))).toEqual(ids(searchMemesPlain(library, q)));
      // A list that is a view of the library ranks on its own.
      const view = library.filter((_, i) => i % 3 === 0);
      expect(ids(searchMemes(view, q))).toEqual(ids(searchMemesPlain(view, q)));
    },
  );

  // One-letter words are answered from each meme's letters: texts of every
  // shape, and every letter.
  const odd = ["d", "D", "Cat", "x y", "a\u00a0b\tc", "\u0130nce", "\u212aelvin", "\u00e9t\u00e9", "sad-cat", "", "q\nz", "  lead"];
  const pick = () => odd[rnd(odd.length)];
  const letters = Array.from({ length: 2000 }, () =>
    meme({
      title: rnd(4) ? `${pick()} ${pick()}` : pick(),
      slug: rnd(3) ? pick() : "",
      tags: Array.from({ length: rnd(4) }, pick),
      kind: kinds[rnd(4)],
      ownerName: rnd(4) ? null : pick(),
      useCount: rnd(3),
    }),
  );
  it.each([..."abcdefghijklmnopqrstuvwxyz", "k", "i q", "s gif", "#c d", "1", "\u00e9"])("%j on odd texts", (q) => {
    expect(ids(searchMemes(letters, q))).toEqual(ids(searchMemesPlain(letters, q)));
  });
});
