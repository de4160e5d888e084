import type { Meme } from "./types";

export interface ParsedQuery {
  words: string[];
  tags: string[];
  kinds: string[];
}

export const kindWords: Record<string, string> = {
  gif: "gif",
  gifs: "gif",
  video: "video",
  videos: "video",
  sticker: "sticker",
  stickers: "sticker",
  image: "image",
  images: "image",
  pic: "image",
  template: "template",
  templates: "template",
};

export function parseQuery(query: string): ParsedQuery {
  const trimmed = query.toLowerCase().trim();
  const pieces = trimmed === "" ? [] : trimmed.split(/\s+/);
  const count = pieces.length;
  const out: ParsedQuery = { words: [], tags: [], kinds: [] };
  for (const raw of pieces) {
    const piece = raw.replace(/^\/+/, "");
    if (piece === "") continue;
    if (piece.startsWith("#") && piece.length > 1) out.tags.push(piece.slice(1));
    else if (count > 1 && Object.prototype.hasOwnProperty.call(kindWords, piece)) out.kinds.push(kindWords[piece]);
    else out.words.push(piece);
  }
  return out;
}

interface Lowered {
  slug: string;
  title: string;
  titleWords: string[];
  owner: string;
}

// Lowered texts per meme record. Records are replaced whole on every library
// load, so a record's entry never goes stale and is dropped with it.
const lowered = new WeakMap<Meme, Lowered>();

function lowerOf(m: Meme): Lowered {
  let l = lowered.get(m);
  if (!l) {
    const title = (m.title ?? "").toLowerCase();
    l = {
      slug: (m.slug ?? "").toLowerCase(),
      title,
      titleWords: title.split(/\s+/).filter((w) => w !== ""),
      owner: (m.ownerName ?? "").toLowerCase(),
    };
    lowered.set(m, l);
  }
  return l;
}

function hasTemplate(m: Meme): boolean {
  return typeof m.template === "string" && m.template !== "";
}

function wordScore(m: Meme, l: Lowered, w: string): number {
  if (l.slug === w) return 100;
  if (l.slug.startsWith(w)) return 60;
  if (l.title.startsWith(w)) return 55;
  const tw = l.titleWords;
  for (let i = 0; i < tw.length; i++) if (tw[i].startsWith(w)) return 40;
  const tags = m.tags;
  for (let i = 0; i < tags.length; i++) if (tags[i] === w) return 45;
  for (let i = 0; i < tags.length; i++) if (tags[i].startsWith(w)) return 30;
  if (l.slug.includes(w) || l.title.includes(w)) return 20;
  for (let i = 0; i < tags.length; i++) if (tags[i].includes(w)) return 15;
  if (l.owner.startsWith(w)) return 10;
  if (m.kind.startsWith(w) || (w.startsWith("templ") && hasTemplate(m))) return 8;
  return -1;
}

export function scoreMeme(m: Meme, q: ParsedQuery): number {
  if (q.kinds.length > 0) {
    let fits = false;
    for (const k of q.kinds) {
      if (k === "template" ? hasTemplate(m) : m.kind === k) {
        fits = true;
        break;
      }
    }
    if (!fits) return -1;
  }
  for (const prefix of q.tags) {
    if (!m.tags.some((t) => t.startsWith(prefix))) return -1;
  }
  if (q.words.length === 0) return 0;
  const l = lowerOf(m);
  let total = 0;
  for (const w of q.words) {
    const s = wordScore(m, l, w);
    if (s < 0) return -1;
    total += s;
  }
  return total;
}

export function searchMemes(memes: Meme[], query: string): Meme[] {
  const q = parseQuery(query);
  if (q.words.length === 0 && q.tags.length === 0 && q.kinds.length === 0) return memes;
  const hits: { m: Meme; s: number; i: number }[] = [];
  for (let i = 0; i < memes.length; i++) {
    const s = scoreMeme(memes[i], q);
    if (s >= 0) hits.push({ m: memes[i], s, i });
  }
  hits.sort(
    (a, b) =>
      b.s - a.s ||
      b.m.useCount - a.m.useCount ||
      (b.m.lastUsedAt ?? 0) - (a.m.lastUsedAt ?? 0) ||
      a.i - b.i,
  );
  return hits.map((h) => h.m);
}

export function tagCounts(memes: Meme[]): [string, number][] {
  const counts = new Map<string, number>();
  for (const m of memes) {
    for (const t of new Set(m.tags)) counts.set(t, (counts.get(t) ?? 0) + 1);
  }
  return [...counts.entries()].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]));
}

export function defaultOrder(memes: Meme[]): Meme[] {
  return [...memes].sort(
    (a, b) =>
      Number(b.favorite) - Number(a.favorite) ||
      (b.lastUsedAt ?? 0) - (a.lastUsedAt ?? 0) ||
      b.useCount - a.useCount ||
      b.createdAt - a.createdAt,
  );
}
