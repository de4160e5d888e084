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
  /** The title's words, each after one blank: " big cat". A query word holds
   *  no white space, so " " + word is found here just where a title word
   *  starts with it. */
  titleWords: string;
  /** The tags, each between line breaks: "\ncat\ndog\n"; null when a tag
   *  holds a line break itself, and the tags are then looked at one by one. */
  tagLines: string | null;
  owner: string;
  /** Every text a word can match in, for a quick "matches nowhere" test. */
  all: string;
  /** The letters a to z, one bit each, for the one-letter words that the
   *  first keystroke makes: they match most of a library, and bit tests
   *  answer them where string searches would take a frame. */
  letters: Letters;
}

interface Letters {
  text: number; // in the slug or the title
  wordStarts: number; // beginning a title word
  tags: number; // in a tag
  tagStarts: number; // beginning a tag
  tagIs: number; // a whole tag
}

function letterBit(code: number): number {
  return code >= 97 && code <= 122 ? 1 << (code - 97) : 0;
}

function lettersIn(text: string): number {
  let bits = 0;
  for (let i = 0; i < text.length; i++) bits |= letterBit(text.charCodeAt(i));
  return bits;
}

function lettersOf(slug: string, title: string, words: string[], tags: string[]): Letters {
  const out: Letters = { text: lettersIn(slug) | lettersIn(title), wordStarts: 0, tags: 0, tagStarts: 0, tagIs: 0 };
  for (const w of words) out.wordStarts |= letterBit(w.charCodeAt(0));
  for (const t of tags) {
    out.tags |= lettersIn(t);
    out.tagStarts |= letterBit(t.charCodeAt(0));
    if (t.length === 1) out.tagIs |= letterBit(t.charCodeAt(0));
  }
  return out;
}

// Lowered texts per meme record. Records are replaced whole on every library
// load, so a record's entry never goes stale and is dropped with it.
const lowered = new WeakMap<Meme, Lowered>();

function lowerOf(m: Meme): Lowered {
  let l = lowered.get(m);
  if (!l) {
    const title = (m.title ?? "").toLowerCase();
    const slug = (m.slug ?? "").toLowerCase();
    const owner = (m.ownerName ?? "").toLowerCase();
    const words = title.split(/\s+/).filter((w) => w !== "");
    l = {
      slug,
      title,
      titleWords: words.map((w) => " " + w).join(""),
      tagLines: m.tags.some((t) => t.includes("\n")) ? null : "\n" + m.tags.join("\n") + "\n",
      owner,
      all: [slug, title, owner, m.kind, ...m.tags].join("\n"),
      letters: lettersOf(slug, title, words, m.tags),
    };
    lowered.set(m, l);
  }
  return l;
}

/** Makes the lowered texts of a library ahead of the first keystroke, a slice
 *  at a time so the page stays responsive; returns a way to stop. */
export function warmSearch(memes: Meme[], slice = 2000): () => void {
  let next = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const step = () => {
    const end = Math.min(memes.length, next + slice);
    for (; next < end; next++) lowerOf(memes[next]);
    if (next < memes.length) timer = setTimeout(step, 0);
    else indexOf(memes);
  };
  timer = setTimeout(step, 0);
  return () => clearTimeout(timer);
}

function hasTemplate(m: Meme): boolean {
  return typeof m.template === "string" && m.template !== "";
}

/** A free word with the texts it is looked for as, made once per query. */
interface Word {
  text: string;
  atWordStart: string; // " " + word
  atTagStart: string; // "\n" + word
  asTag: string; // "\n" + word + "\n"
  templ: boolean;
  letter: number; // its bit when it is one letter a to z, else 0
}

function wordOf(text: string): Word {
  return {
    text,
    atWordStart: " " + text,
    atTagStart: "\n" + text,
    asTag: "\n" + text + "\n",
    templ: text.startsWith("templ"),
    letter: text.length === 1 ? letterBit(text.charCodeAt(0)) : 0,
  };
}

/** `wordScore` for a one-letter word: the same rules in the same order. */
function letterScore(m: Meme, l: Lowered, bit: number, code: number): number {
  const b = l.letters;
  if (l.slug.charCodeAt(0) === code) return l.slug.length === 1 ? 100 : 60;
  if (l.title.charCodeAt(0) === code) return 55;
  if (b.wordStarts & bit) return 40;
  if (b.tagIs & bit) return 45;
  if (b.tagStarts & bit) return 30;
  if (b.text & bit) return 20;
  if (b.tags & bit) return 15;
  if (l.owner.charCodeAt(0) === code) return 10;
  if (m.kind.charCodeAt(0) === code) return 8;
  return -1;
}

function wordScore(m: Meme, l: Lowered, word: Word): number {
  if (word.letter !== 0) return letterScore(m, l, word.letter, word.text.charCodeAt(0));
  const w = word.text;
  // Every rule but the template one needs the word somewhere in these texts.
  if (!l.all.includes(w)) return word.templ && hasTemplate(m) ? 8 : -1;
  if (l.slug === w) return 100;
  if (l.slug.startsWith(w)) return 60;
  if (l.title.startsWith(w)) return 55;
  if (l.titleWords.includes(word.atWordStart)) return 40;
  const lines = l.tagLines;
  if (lines !== null) {
    if (lines.includes(word.asTag)) return 45;
    if (lines.includes(word.atTagStart)) return 30;
  } else {
    const tags = m.tags;
    for (let i = 0; i < tags.length; i++) if (tags[i] === w) return 45;
    for (let i = 0; i < tags.length; i++) if (tags[i].startsWith(w)) return 30;
  }
  if (l.slug.includes(w) || l.title.includes(w)) return 20;
  if (lines !== null) {
    if (lines.includes(w)) return 15;
  } else {
    const tags = m.tags;
    for (let i = 0; i < tags.length; i++) if (tags[i].includes(w)) return 15;
  }
  if (l.owner.startsWith(w)) return 10;
  if (m.kind.startsWith(w) || (word.templ && hasTemplate(m))) return 8;
  return -1;
}

export function scoreMeme(m: Meme, q: ParsedQuery): number {
  return scoreWith(m, q, q.words.map(wordOf), q.tags.map(tagStartOf), null);
}

/** A tag prefix as it is looked for in `tagLines`. */
function tagStartOf(prefix: string): string {
  return "\n" + prefix;
}

function hasTagStarting(m: Meme, l: Lowered, prefix: string, atStart: string): boolean {
  if (l.tagLines !== null) return l.tagLines.includes(atStart);
  const tags = m.tags;
  for (let i = 0; i < tags.length; i++) if (tags[i].startsWith(prefix)) return true;
  return false;
}

function scoreWith(m: Meme, q: ParsedQuery, words: Word[], tagStarts: string[], known: Lowered | null): number {
  const kinds = q.kinds;
  if (kinds.length > 0) {
    let fits = false;
    for (let i = 0; i < kinds.length && !fits; i++) {
      const k = kinds[i];
      fits = k === "template" ? hasTemplate(m) : m.kind === k;
    }
    if (!fits) return -1;
  }
  const tags = q.tags;
  if (tags.length === 0 && words.length === 0) return 0;
  const l = known ?? lowerOf(m);
  for (let i = 0; i < tags.length; i++) {
    if (!hasTagStarting(m, l, tags[i], tagStarts[i])) return -1;
  }
  let total = 0;
  for (let i = 0; i < words.length; i++) {
    const s = wordScore(m, l, words[i]);
    if (s < 0) return -1;
    total += s;
  }
  return total;
}

// The order of a list among equal scores: by use count, then last use, then
// list order. It depends only on the list, so it is made once per list (with
// the lowered texts in list order), ahead of the first keystroke. A keystroke
// then scores the list in its own order (the records lie in memory in that
// order, which matters at tens of thousands), counts the hits of each score,
// and walks the list once in tie order, putting each hit straight into its
// score's place: no sort, which a one-letter query with most of the library
// among its hits would otherwise pay for.
interface ListIndex {
  texts: Lowered[];
  byRank: Int32Array; // tie rank → list index
}
const listIndexes = new WeakMap<Meme[], ListIndex>();

function lastUse(m: Meme): number {
  return m.lastUsedAt ?? 0;
}

/** List indexes by use count (highest first), then last use (latest first),
 *  then list order. Memes fall into few use counts and most were never used,
 *  so they are bucketed and only the used ones of a bucket are sorted. */
export function tieOrder(memes: Meme[]): Int32Array {
  const buckets = new Map<number, number[]>();
  for (let i = 0; i < memes.length; i++) {
    const c = memes[i].useCount;
    const b = buckets.get(c);
    if (b) b.push(i);
    else buckets.set(c, [i]);
  }
  const counts = [...buckets.keys()].sort((a, b) => b - a);
  const out = new Int32Array(memes.length);
  let n = 0;
  for (const c of counts) {
    const b = buckets.get(c)!;
    const later: number[] = [];
    const never: number[] = [];
    const earlier: number[] = [];
    for (const i of b) {
      const t = lastUse(memes[i]);
      if (t > 0) later.push(i);
      else if (t === 0) never.push(i);
      else earlier.push(i);
    }
    const byUse = (x: number, y: number) => lastUse(memes[y]) - lastUse(memes[x]) || x - y;
    for (const part of [later.sort(byUse), never, earlier.sort(byUse)]) for (const i of part) out[n++] = i;
  }
  return out;
}

function indexOf(memes: Meme[]): ListIndex {
  let ix = listIndexes.get(memes);
  if (!ix) {
    ix = { texts: memes.map(lowerOf), byRank: tieOrder(memes) };
    listIndexes.set(memes, ix);
  }
  return ix;
}

/** The highest score a query can give: a word scores at most 100. */
const MAX_WORD_SCORE = 100;

export function searchMemes(memes: Meme[], query: string): Meme[] {
  const q = parseQuery(query);
  if (q.words.length === 0 && q.tags.length === 0 && q.kinds.length === 0) return memes;
  const { texts, byRank } = indexOf(memes);
  const words = q.words.map(wordOf);
  const tagStarts = q.tags.map(tagStartOf);
  const n = memes.length;
  const scores = new Int32Array(n);
  const perScore = new Int32Array(MAX_WORD_SCORE * words.length + 1);
  let hits = 0;
  for (let i = 0; i < n; i++) {
    const s = scoreWith(memes[i], q, words, tagStarts, texts[i]);
    scores[i] = s;
    if (s >= 0) {
      perScore[s]++;
      hits++;
    }
  }
  if (hits === 0) return [];
  // Where each score's hits begin in the answer: highest score first.
  let at = 0;
  for (let s = perScore.length - 1; s >= 0; s--) {
    const c = perScore[s];
    perScore[s] = at;
    at += c;
  }
  const out = new Array<Meme>(hits);
  for (let r = 0; r < n; r++) {
    const i = byRank[r];
    const s = scores[i];
    if (s >= 0) out[perScore[s]++] = memes[i];
  }
  return out;
}

/** One meme's score by the rules written out plainly, one after the other. */
export function scoreMemePlain(m: Meme, q: ParsedQuery): number {
  const fits = (k: string) => (k === "template" ? hasTemplate(m) : m.kind === k);
  if (q.kinds.length > 0 && !q.kinds.some(fits)) return -1;
  if (!q.tags.every((p) => m.tags.some((t) => t.startsWith(p)))) return -1;
  const slug = (m.slug ?? "").toLowerCase();
  const title = (m.title ?? "").toLowerCase();
  const owner = (m.ownerName ?? "").toLowerCase();
  const titleWords = title.split(/\s+/).filter((w) => w !== "");
  let total = 0;
  for (const w of q.words) {
    let s = -1;
    if (slug === w) s = 100;
    else if (slug.startsWith(w)) s = 60;
    else if (title.startsWith(w)) s = 55;
    else if (titleWords.some((t) => t.startsWith(w))) s = 40;
    else if (m.tags.some((t) => t === w)) s = 45;
    else if (m.tags.some((t) => t.startsWith(w))) s = 30;
    else if (slug.includes(w) || title.includes(w)) s = 20;
    else if (m.tags.some((t) => t.includes(w))) s = 15;
    else if (owner.startsWith(w)) s = 10;
    else if (m.kind.startsWith(w) || (w.startsWith("templ") && hasTemplate(m))) s = 8;
    if (s < 0) return -1;
    total += s;
  }
  return total;
}

/** The ranking written out plainly: score all, then one stable sort. The
 *  tests hold the page's search to it. */
export function searchMemesPlain(memes: Meme[], query: string): Meme[] {
  const q = parseQuery(query);
  if (q.words.length === 0 && q.tags.length === 0 && q.kinds.length === 0) return memes;
  return memes
    .map((m, i) => ({ m, i, s: scoreMemePlain(m, q) }))
    .filter((x) => x.s >= 0)
    .sort(
      (a, b) =>
        b.s - a.s ||
        b.m.useCount - a.m.useCount ||
        (b.m.lastUsedAt ?? 0) - (a.m.lastUsedAt ?? 0) ||
        a.i - b.i,
    )
    .map((x) => x.m);
}

export function tagCounts(memes: Meme[]): [string, number][] {
  const counts = new Map<string, number>();
  for (const m of memes) {
    const tags = m.tags;
    for (let i = 0; i < tags.length; i++) {
      const t = tags[i];
      // A tag listed twice on one meme still counts that meme once.
      if (i > 0 && tags.indexOf(t) < i) continue;
      counts.set(t, (counts.get(t) ?? 0) + 1);
    }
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
