import { backend, errorText } from "./backend";
import { DROP_PROGRESS, ingestDropped, listen, type DropProgress } from "./shell";
import type { Meme } from "./types";

export interface Transfer {
  files: File[];
  getData: (type: string) => string;
}

/** The drag data type of one of our own memes (its id): a Studio library
 *  tile, or a card dragged out and dropped back on the window. */
export const MEME_DRAG_TYPE = "application/x-quiplocker";

/** The drag data type of files that another program dropped and the shell
 *  holds: the drop's id and the files' names and sizes (JSON), never their
 *  bytes; the back end saves them from their paths. */
export const HELD_DROP_TYPE = "application/x-quiplocker-drop";

export interface HeldDrop {
  id: string;
  files: { name: string; size: number }[];
  /** Folders that came with the drop: not saved, and said so. */
  folders: number;
}

/** Told how far a saving has come, 0 to 1. */
export type OnProgress = (fraction: number) => void;

const TEXT_TYPES = ["text/html", "text/uri-list", "text/plain"];

function textOf(dt: DataTransfer, type: string): string {
  try {
    return dt.getData(type) ?? "";
  } catch {
    return "";
  }
}

/** Takes what a drop or paste carries at once: the engine empties the
 *  transfer object when the event handler returns. */
export function transferOf(dt: DataTransfer): Transfer {
  const texts: Record<string, string> = {};
  for (const type of [...TEXT_TYPES, MEME_DRAG_TYPE, HELD_DROP_TYPE]) texts[type] = textOf(dt, type);
  return { files: Array.from(dt.files ?? []), getData: (type) => texts[type] ?? "" };
}

/** Whether a drop or paste carries anything at all. The engine lists no
 *  types for a paste of some texts (a sentence copied out of a page) and
 *  still hands the text out, so the texts are asked for too. */
export function hasData(dt: DataTransfer | null): dt is DataTransfer {
  if (!dt) return false;
  if ((dt.files?.length ?? 0) > 0 || (dt.types?.length ?? 0) > 0) return true;
  return TEXT_TYPES.some((type) => textOf(dt, type) !== "");
}

export const NOTHING_TO_SAVE = "Drop a picture, GIF, video or a link to one.";
export const FOLDERS_NOT_SAVED = "Folders can't be dropped — drop the files inside.";

/** A text taken as one web address: trimmed, "http://" or "https://" and
 *  then no white space. Anything else would only come back from the back
 *  end as "That doesn't look like a link.". */
export function webAddress(text: string): string | null {
  const t = text.trim();
  return /^https?:\/\/\S+$/i.test(t) ? t : null;
}

/** The link a transfer carries, when it carries no files: the first picture
 *  of its HTML, else the first entry of its URI list, else all of its plain
 *  text; a source whose candidate is no web address gives way to the next.
 *  (The engine offers a clipboard's plain text as a URI list too.) */
export function linkOf(t: Transfer): string | null {
  const html = t.getData("text/html");
  if (html) {
    const tag = /<img\b[^>]*>/i.exec(html);
    if (tag) {
      const src = /\bsrc="([^"]+)"/i.exec(tag[0]);
      const link = src && webAddress(src[1]);
      if (link) return link;
    }
  }
  const list = t.getData("text/uri-list");
  if (list) {
    const line = list.split("\n").map((l) => l.replace(/\r$/, "")).find((l) => l !== "" && !l.startsWith("#"));
    const link = line && webAddress(line);
    if (link) return link;
  }
  return webAddress(t.getData("text/plain"));
}

/** The held drop a transfer carries, if any. */
export function heldDropOf(t: Transfer): HeldDrop | null {
  const text = t.getData(HELD_DROP_TYPE);
  if (!text) return null;
  try {
    const v = JSON.parse(text) as Partial<HeldDrop>;
    if (typeof v.id !== "string" || !Array.isArray(v.files)) return null;
    return {
      id: v.id,
      files: v.files.map((f) => ({ name: String(f?.name ?? ""), size: Number(f?.size) || 0 })),
      folders: Number(v.folders) || 0,
    };
  } catch {
    return null;
  }
}

/** Saves file `index` of a held drop, telling `onProgress` how far the whole
 *  drop has come (by bytes, the files before it counted as done). */
export async function saveHeldFile(
  drop: HeldDrop,
  index: number,
  binderId: string | null,
  onProgress?: OnProgress,
): Promise<Meme> {
  const total = drop.files.reduce((sum, f) => sum + f.size, 0);
  const before = drop.files.slice(0, index).reduce((sum, f) => sum + f.size, 0);
  const tell = (done: number) => {
    if (onProgress && total > 0) onProgress(Math.min(1, (before + done) / total));
  };
  const stop = onProgress
    ? listen<DropProgress>(DROP_PROGRESS, (p) => {
        if (p.id === drop.id && p.index === index) tell(p.done);
      })
    : () => {};
  try {
    const saved = await ingestDropped(drop.id, index, binderId);
    tell(drop.files[index]?.size ?? 0);
    return saved;
  } finally {
    stop();
  }
}

/** What saving the files of a drop, paste or choice came to: the memes saved,
 *  in order, the error of each file that could not be saved, and the
 *  folders that were passed over. */
export interface Saving {
  saved: Meme[];
  failed: string[];
  folders: number;
}

/** The failure of a saving in which no file could be saved: that file's own
 *  error, or for several files one line for all of them. */
export function noneSavedText(failed: readonly string[]): string {
  return failed.length === 1 ? failed[0] : `None of the ${failed.length} files could be read.`;
}

/** Saves each file with `save`, one after the other, in order: one that
 *  fails is noted and the next is still saved, so one bad file neither loses
 *  the ones after it nor hides the ones before it. Fails, with
 *  `noneSavedText`, only when no file could be saved. `onSaved` is told of
 *  each meme as it is saved. */
export async function saveEach<T>(
  files: readonly T[],
  save: (file: T, index: number) => Promise<Meme>,
  onSaved?: (meme: Meme) => void,
): Promise<Saving> {
  const saving: Saving = { saved: [], failed: [], folders: 0 };
  for (const [i, file] of files.entries()) {
    let meme: Meme;
    try {
      meme = await save(file, i);
    } catch (e) {
      saving.failed.push(errorText(e));
      continue;
    }
    saving.saved.push(meme);
    onSaved?.(meme);
  }
  if (saving.saved.length === 0 && saving.failed.length > 0) throw noneSavedText(saving.failed);
  return saving;
}

/** Saves the files of a held drop (see `saveEach`); a drop with none to
 *  save fails with why. */
export async function saveHeldDrop(
  drop: HeldDrop,
  binderId: string | null,
  onProgress?: OnProgress,
  onSaved?: (meme: Meme) => void,
): Promise<Saving> {
  // Folders alone, or files gone since: there is nothing to save.
  if (drop.files.length === 0) throw drop.folders > 0 ? FOLDERS_NOT_SAVED : NOTHING_TO_SAVE;
  const saving = await saveEach(drop.files, (_f, i) => saveHeldFile(drop, i, binderId, onProgress), onSaved);
  return { ...saving, folders: drop.folders };
}

/** Saves files the page holds the bytes of (see `saveEach`). */
export function saveFiles(
  files: readonly File[],
  binderId: string | null,
  onSaved?: (meme: Meme) => void,
): Promise<Saving> {
  return saveEach(files, (file) => backend.ingestBytes(file, { name: file.name, binderId }), onSaved);
}

/** A saving in which every meme was saved. */
export const allSaved = (memes: Meme[]): Saving => ({ saved: memes, failed: [], folders: 0 });

export async function ingestTransfer(
  t: Transfer,
  binderId: string | null,
  findMeme: (id: string) => Meme | undefined = () => undefined,
  onProgress?: OnProgress,
): Promise<Saving> {
  // A meme of the library needs no saving: it is filed in the target binder.
  const own = t.getData(MEME_DRAG_TYPE);
  const meme = own ? findMeme(own) : undefined;
  if (meme) {
    if (binderId && !meme.binders.includes(binderId)) await backend.setMembership(binderId, meme.id, true);
    return allSaved([meme]);
  }
  const held = heldDropOf(t);
  if (held) return saveHeldDrop(held, binderId, onProgress);
  if (t.files.length > 0) return saveFiles(t.files, binderId);
  const link = linkOf(t);
  if (link === null) throw NOTHING_TO_SAVE;
  return allSaved(await backend.ingestUrl(link.replace(/&amp;/g, "&"), binderId));
}

export function savedText(count: number, lead: "Saved" | "Saved to your binder"): string {
  return count === 1 ? lead : `Saved ${count} memes`;
}

/** The notice after a saving: how many were saved (into which binder), then
 *  what was not: files that could not be read, folders passed over. */
export function savingNotice(
  saving: { saved: number; failed: number; folders?: number },
  lead: "Saved" | "Saved to your binder",
  binderName?: string,
): { text: string; tone?: "error" } {
  let text = savedText(saving.saved, lead);
  if (binderName) text += ` to ${binderName}`;
  const passed: string[] = [];
  if (saving.failed > 0) passed.push(`${saving.failed} couldn't be read`);
  const folders = saving.folders ?? 0;
  if (folders > 0) passed.push(folders === 1 ? "the folder was skipped" : `${folders} folders were skipped`);
  if (passed.length > 0) text += ` — ${passed.join(", ")}.`;
  return saving.failed > 0 ? { text, tone: "error" } : { text };
}

/** `savingNotice` of a `Saving`. */
export function noticeOf(saving: Saving, lead: "Saved" | "Saved to your binder", binderName?: string) {
  const counts = { saved: saving.saved.length, failed: saving.failed.length, folders: saving.folders };
  return savingNotice(counts, lead, binderName);
}
