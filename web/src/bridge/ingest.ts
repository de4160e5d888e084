import { backend } from "./backend";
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

/** What a notice adds when a drop's folders were passed over. */
export function skippedFoldersText(folders: number): string {
  if (folders <= 0) return "";
  return folders === 1 ? " — the folder was skipped." : ` — ${folders} folders were skipped.`;
}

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

export async function ingestTransfer(
  t: Transfer,
  binderId: string | null,
  findMeme: (id: string) => Meme | undefined = () => undefined,
  onProgress?: OnProgress,
): Promise<Meme[]> {
  // A meme of the library needs no saving: it is filed in the target binder.
  const own = t.getData(MEME_DRAG_TYPE);
  const meme = own ? findMeme(own) : undefined;
  if (meme) {
    if (binderId && !meme.binders.includes(binderId)) await backend.setMembership(binderId, meme.id, true);
    return [meme];
  }
  const held = heldDropOf(t);
  if (held) {
    // Folders alone, or files gone since: there is nothing to save.
    if (held.files.length === 0) throw held.folders > 0 ? FOLDERS_NOT_SAVED : NOTHING_TO_SAVE;
    const saved: Meme[] = [];
    for (const i of held.files.keys()) saved.push(await saveHeldFile(held, i, binderId, onProgress));
    return saved;
  }
  if (t.files.length > 0) {
    const saved: Meme[] = [];
    for (const file of t.files) {
      saved.push(await backend.ingestBytes(file, { name: file.name, binderId }));
    }
    return saved;
  }
  const link = linkOf(t);
  if (link === null) throw NOTHING_TO_SAVE;
  return backend.ingestUrl(link.replace(/&amp;/g, "&"), binderId);
}

export function savedText(count: number, lead: "Saved" | "Saved to your binder"): string {
  return count === 1 ? lead : `Saved ${count} memes`;
}
