import { defaultOrder, searchMemes } from "../bridge/search";
import type { Meme } from "../bridge/types";

export type PickerFilter = { kind: "all" } | { kind: "favorites" } | { kind: "binder"; id: string };

export const MAX_RESULTS = 80;
export const COLUMNS = 4;

export function sameFilter(a: PickerFilter, b: PickerFilter): boolean {
  return a.kind === b.kind && (a.kind !== "binder" || a.id === (b as { id?: string }).id);
}

export function filterMemes(memes: Meme[], filter: PickerFilter): Meme[] {
  if (filter.kind === "favorites") return memes.filter((m) => m.favorite);
  if (filter.kind === "binder") return memes.filter((m) => m.binders.includes(filter.id));
  return memes;
}

export interface TemplateShortcut {
  meme: Meme;
  words: string;
}

// An optional slash, a first word, white space, then the words themselves.
const SHORTCUT = /^\/?(\S+)\s+([\s\S]+)$/;

/** "/slug words|more words": the newest template whose slug is the first word. */
export function templateShortcut(memes: Meme[], query: string): TemplateShortcut | null {
  const match = SHORTCUT.exec(query.trim());
  if (!match) return null;
  const slug = match[1].toLowerCase();
  const meme = memes.find((m) => m.template && m.slug === slug);
  return meme ? { meme, words: match[2] } : null;
}

export interface PickerResults {
  results: Meme[];
  shortcut: TemplateShortcut | null;
}

export function pickerResults(filtered: Meme[], query: string): PickerResults {
  const shortcut = templateShortcut(filtered, query);
  if (shortcut) return { results: [shortcut.meme], shortcut };
  const ranked = query.trim() !== "" ? searchMemes(filtered, query) : defaultOrder(filtered);
  return { results: ranked.slice(0, MAX_RESULTS), shortcut: null };
}

export interface PickerKey {
  key: string;
  shift: boolean;
  /** The caret position when the key comes from the search field, else null. */
  caret: number | null;
}

export type PickerAction =
  | { kind: "dismiss" }
  | { kind: "select"; index: number }
  | { kind: "choose"; withWords: boolean }
  | { kind: "none" };

export interface PickerKeyOutcome {
  action: PickerAction;
  preventDefault: boolean;
}

const none = (preventDefault: boolean): PickerKeyOutcome => ({ action: { kind: "none" }, preventDefault });
const select = (index: number, preventDefault: boolean): PickerKeyOutcome => ({
  action: { kind: "select", index },
  preventDefault,
});

/** What a key does in the list view, given the selection and the results. */
export function pickerKey(k: PickerKey, selection: number, results: Meme[]): PickerKeyOutcome {
  const last = results.length - 1;
  const current = results[selection];
  switch (k.key) {
    case "Escape":
      return { action: { kind: "dismiss" }, preventDefault: true };
    case "ArrowRight":
      return last < 0 ? none(false) : select(Math.min(last, selection + 1), false);
    case "ArrowLeft":
      if (k.caret !== 0 || last < 0) return none(false);
      return select(Math.max(0, selection - 1), false);
    case "ArrowDown":
      return last < 0 ? none(true) : select(Math.min(last, selection + COLUMNS), true);
    case "ArrowUp":
      return last < 0 ? none(true) : select(Math.max(0, selection - COLUMNS), true);
    case "Enter":
      if (!current) return none(false);
      return { action: { kind: "choose", withWords: !k.shift }, preventDefault: true };
    case "Tab":
      if (current?.template) return { action: { kind: "choose", withWords: true }, preventDefault: true };
      return none(false);
    default:
      return none(false);
  }
}

/** The focus-lost rule: the picker hides itself unless a drop or compose is under way. */
export function hidesOnBlur(state: { sending: boolean; composing: boolean }): boolean {
  return !(state.sending || state.composing);
}
