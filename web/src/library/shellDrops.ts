import { readDropped, type ShellDrop } from "../bridge/shell";
import type { Meme } from "../bridge/types";
import { MEME_DRAG_TYPE } from "../bridge/ingest";

export interface ShellDropOptions {
  /** A meme of the library by id. */
  findMeme: (id: string) => Meme | undefined;
  /** Told when a dropped file can't be read. */
  onError: (failure: unknown) => void;
  read?: (id: string, index: number) => Promise<Uint8Array<ArrayBuffer>>;
  doc?: Document;
}

/** Hands a drop that the shell took (files from another program, which the
 *  engine gives the page no File for) to the element under its point, as the
 *  engine hands a drop with files: a dragenter and a dragover first, and an
 *  element that does not take them refuses the drop, so nothing is read; then
 *  the drop, carrying the files read through the shell, or, for a card of ours
 *  dragged out and dropped back, that meme. The page's own drop handlers do the
 *  rest. Resolves with whether the drop was handed over. */
export async function deliverShellDrop(drop: ShellDrop, options: ShellDropOptions): Promise<boolean> {
  const doc = options.doc ?? document;
  const read = options.read ?? readDropped;
  const at = () => doc.elementFromPoint(drop.x, drop.y) ?? doc.body;
  const only = drop.files.length === 1 ? drop.files[0] : undefined;
  const own = only?.meme ? options.findMeme(only.meme) : undefined;
  const fire = (target: Element, type: string, data: DataTransfer) => {
    const e = new DragEvent(type, {
      bubbles: true,
      cancelable: true,
      composed: true,
      clientX: drop.x,
      clientY: drop.y,
      dataTransfer: data,
    });
    target.dispatchEvent(e);
    return e.defaultPrevented;
  };
  const carrying = (files: File[]) => {
    const data = new DataTransfer();
    if (own) data.setData(MEME_DRAG_TYPE, own.id);
    else for (const f of files) data.items.add(f);
    return data;
  };

  let target = at();
  // The drag so far, with the files' names but not their bytes.
  const probe = carrying(drop.files.map((f) => new File([], f.name)));
  fire(target, "dragenter", probe);
  if (!fire(target, "dragover", probe)) {
    fire(target, "dragleave", probe);
    return false;
  }
  const files: File[] = [];
  if (!own) {
    try {
      for (const [i, f] of drop.files.entries()) files.push(new File([await read(drop.id, i)], f.name));
    } catch (e) {
      fire(target, "dragleave", probe);
      options.onError(e);
      return false;
    }
  }
  if (!target.isConnected) target = at();
  fire(target, "drop", carrying(files));
  return true;
}
