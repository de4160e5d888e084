import type { ShellDrop } from "../bridge/shell";
import type { Meme } from "../bridge/types";
import { HELD_DROP_TYPE, MEME_DRAG_TYPE, type HeldDrop } from "../bridge/ingest";

export interface ShellDropOptions {
  /** A meme of the library by id. */
  findMeme: (id: string) => Meme | undefined;
  doc?: Document;
}

/** Hands a drop that the shell took (files from another program, which the
 *  engine gives the page no File for) to the element under its point, as the
 *  engine hands a drop with files: a dragenter and a dragover first, and an
 *  element that does not take them refuses the drop; then the drop. It
 *  carries the drop's id and the files' names and sizes, not their bytes: the
 *  element that takes it has the back end save the files from their paths, so
 *  a large video never passes through the page. A card of ours dragged out
 *  and dropped back carries that meme instead. The page's own drop handlers
 *  do the rest. Returns whether the drop was handed over. */
export function deliverShellDrop(drop: ShellDrop, options: ShellDropOptions): boolean {
  const doc = options.doc ?? document;
  const only = drop.files.length === 1 ? drop.files[0] : undefined;
  const own = only?.meme ? options.findMeme(only.meme) : undefined;
  const held: HeldDrop = {
    id: drop.id,
    files: drop.files.map((f) => ({ name: f.name, size: f.size })),
    folders: drop.folders ?? 0,
  };
  const fire = (target: Element, type: string) => {
    const data = new DataTransfer();
    if (own) data.setData(MEME_DRAG_TYPE, own.id);
    else data.setData(HELD_DROP_TYPE, JSON.stringify(held));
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

  const target = doc.elementFromPoint(drop.x, drop.y) ?? doc.body;
  fire(target, "dragenter");
  if (!fire(target, "dragover")) {
    fire(target, "dragleave");
    return false;
  }
  fire(target, "drop");
  return true;
}
