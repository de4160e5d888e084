import { bench, describe } from "vitest";
import { searchMemes, searchMemesPlain, warmSearch } from "../src/bridge/search";
import type { Meme } from "../src/bridge/types";

// A 50,000-meme library with realistic titles, slugs and tags. Each query is
// timed with the page's ranking and, in the same run, with the plain rule
// (score all, one stable sort) as the reference.
const words = ["drake", "cat", "monday", "mood", "lgtm", "stamp", "no", "yes", "big", "energy", "dog", "ship", "it",
  "friday", "reaction", "wow", "this", "is", "fine", "party", "sad", "happy", "work", "coffee", "deal", "with"];
const kinds = ["image", "gif", "video", "sticker"] as const;
let seed = 7;
const rnd = (n: number) => ((seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) >>> 8) % n;
const pick = () => words[rnd(words.length)];

const memes: Meme[] = Array.from({ length: 50000 }, (_, i) => {
  const title = `${pick()} ${pick()} ${pick()}`;
  return {
    id: `m${i}`, sha256: "", kind: kinds[rnd(4)], mime: "image/png", ext: "png", bytes: 1000, width: 1, height: 1,
    title: title.replace(/^./, (c) => c.toUpperCase()), slug: rnd(3) ? title.replace(/ /g, "-") : "", sourceUrl: null,
    template: rnd(10) ? null : "{}", favorite: false, useCount: rnd(20), lastUsedAt: rnd(2) ? rnd(1e6) : null,
    ownerId: null, ownerName: rnd(5) ? null : "Sam Smith", thumb: null, createdAt: 1e12 - i,
    tags: Array.from({ length: rnd(4) }, pick), binders: [], path: `/m/${i}.png`,
  };
});

// What the page does after a load, before the first keystroke.
warmSearch(memes, memes.length);
await new Promise((r) => setTimeout(r, 10));

for (const q of ["d", "dr", "drake", "drake n", "#monday gif", "cat mood", "zzz"]) {
  describe(`ranking a 50,000-meme library: "${q}"`, () => {
    bench("page", () => {
      searchMemes(memes, q);
    });
    bench("reference: plain rule", () => {
      searchMemesPlain(memes, q);
    });
  });
}
