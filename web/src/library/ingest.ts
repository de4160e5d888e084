import { backend } from "../app/backend";
import type { Meme } from "../app/types";

export interface Transfer {
  files: File[];
  getData: (type: string) => string;
}

/** The drag data type of one of our own memes (its id): a Studio library
 *  tile, or a card dragged out and dropped back on the window. */
export const MEME_DRAG_TYPE = "application/x-quiplocker";

/** Takes what a drop or paste carries at once: the engine empties the
 *  transfer object when the event handler returns. */
export function transferOf(dt: DataTransfer): Transfer {
  const texts: Record<string, string> = {};
  for (const type of ["text/html", "text/uri-list", "text/plain", MEME_DRAG_TYPE]) {
    try {
      texts[type] = dt.getData(type) ?? "";
    } catch {
      texts[type] = "";
    }
  }
  return { files: Array.from(dt.files ?? []), getData: (type) => texts[type] ?? "" };
}

/** Whether a drop or paste carries anything at all. */
export function hasData(dt: DataTransfer | null): dt is DataTransfer {
  return !!dt && ((dt.files?.length ?? 0) > 0 || (dt.types?.length ?? 0) > 0);
}

export const NOTHING_TO_SAVE = "Drop a picture, GIF, video or a link to one.";

/** The link a transfer carries, when it carries no files. */
export function linkOf(t: Transfer): string | null {
  const html = t.getData("text/html");
  if (html) {
    const tag = /<img\b[^>]*>/i.exec(html);
    if (tag) {
      const src = /\bsrc="([^"]+)"/i.exec(tag[0]);
      if (src && /^https?:/i.test(src[1])) return src[1];
    }
  }
  const list = t.getData("text/uri-list");
  if (list) {
    const line = list.split("\n").map((l) => l.replace(/\r$/, "")).find((l) => l !== "" && !l.startsWith("#"));
    if (line) return line;
  }
  const plain = t.getData("text/plain").trim();
  if (/^https?:\/\/\S+$/.test(plain)) return plain;
  return null;
}

export async function ingestTransfer(
  t: Transfer,
  binderId: string | null,
  findMeme: (id: string) => Meme | undefined = () => undefined,
): Promise<Meme[]> {
  // A meme of the library needs no saving: it is filed in the target binder.
  const own = t.getData(MEME_DRAG_TYPE);
  const meme = own ? findMeme(own) : undefined;
  if (meme) {
    if (binderId && !meme.binders.includes(binderId)) await backend.setMembership(binderId, meme.id, true);
    return [meme];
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
