import type { Meme } from "../bridge/types";

export interface Blank {
  key: string;
  hint: string;
}

/** The words typed so far, in the order their blanks first received a value. */
export type WordEntries = ReadonlyArray<readonly [key: string, text: string]>;

export function wordsRecord(entries: WordEntries): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, t] of entries) out[k] = t;
  return out;
}

export function wordOf(entries: WordEntries, key: string): string {
  return entries.find(([k]) => k === key)?.[1] ?? "";
}

/** Stores a blank's text; a blank keeps its first place, also once emptied. */
export function setWord(entries: WordEntries, key: string, text: string): WordEntries {
  const at = entries.findIndex(([k]) => k === key);
  if (at < 0) return [...entries, [key, text]];
  const next = entries.slice();
  next[at] = [key, text];
  return next;
}

/** "top|bottom": one trimmed part per blank, in blank order; empty parts leave their blank empty. */
export function initialWords(blanks: Blank[], text: string | null): WordEntries {
  if (text === null) return [];
  const parts = text.split("|").map((p) => p.trim());
  const entries: [string, string][] = [];
  blanks.forEach((b, i) => {
    const part = parts[i];
    if (part) entries.push([b.key, part]);
  });
  return entries;
}

const NAME_LIMIT = 40;

// Whole characters only: a cut inside a surrogate pair would make the name
// impossible to encode for the back end.
function firstCharacters(text: string, count: number): string {
  if (typeof Intl !== "undefined" && "Segmenter" in Intl) {
    let out = "";
    let n = 0;
    for (const { segment } of new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(text)) {
      if (n++ === count) break;
      out += segment;
    }
    return out;
  }
  return Array.from(text).slice(0, count).join("");
}

export function composeOutputName(meme: Pick<Meme, "slug" | "title">, entries: WordEntries): string {
  const joined = entries
    .map(([, t]) => t)
    .join(" ")
    .trim();
  if (joined !== "") return firstCharacters(joined, NAME_LIMIT);
  return meme.slug || meme.title || "meme";
}

export function keptTitle(entries: WordEntries): string {
  return entries
    .map(([, t]) => t)
    .join(" — ")
    .trim();
}

export function allBlanksEmpty(blanks: Blank[], entries: WordEntries): boolean {
  return blanks.every((b) => wordOf(entries, b.key).trim() === "");
}

export type FieldEnter = { kind: "focus"; index: number } | { kind: "submit" };

/** Enter in a blank's field: on to the first empty later blank, else the main action. */
export function fieldEnter(blanks: Blank[], entries: WordEntries, index: number, shift: boolean): FieldEnter {
  if (shift) return { kind: "submit" };
  for (let i = index + 1; i < blanks.length; i++) {
    if (wordOf(entries, blanks[i].key).trim() === "") return { kind: "focus", index: i };
  }
  return { kind: "submit" };
}

export function renderKey(entries: WordEntries): string {
  return JSON.stringify(entries);
}

/** Remembers the last render, so a second action with the same words renders nothing new.
 *  A render under way is shared, so a press on Drag while it is being prepared waits for it. */
export class RenderCache<T> {
  private last: { key: string; result: Promise<T> } | null = null;

  get(key: string, make: () => Promise<T>): Promise<T> {
    if (this.last && this.last.key === key) return this.last.result;
    const entry = { key, result: make() };
    this.last = entry;
    entry.result.catch(() => {
      if (this.last === entry) this.last = null;
    });
    return entry.result;
  }
}
