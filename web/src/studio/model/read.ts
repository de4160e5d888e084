// Reading a stored document and writing it back: what comes back is checked through, so
// whoever paints, measures or edits it can trust every layer, and what this version
// cannot read (a layer kind or a field of a newer version) is written back unchanged.
import { isStudioLayer, unreadLayers } from "./document";
import type { StudioDoc, StudioLayer, UnreadLayer } from "./document";
import { finite, isFields, textOrNull } from "./layer";

/**
 * The document a stored value holds, or nothing when it is not one. A layer this version
 * cannot read is set aside, so the rest of the page still opens; fields it does not know
 * stay on the document as they were.
 */
export function readStudioDoc(value: unknown): StudioDoc | undefined {
  if (!isFields(value) || Array.isArray(value) || value.version !== 1 || !Array.isArray(value.layers)) return undefined;
  const { id, name, width, height, background, crunch } = value;
  if (typeof id !== "string" || typeof name !== "string" || !finite(width) || !finite(height)) return undefined;
  if (!textOrNull(background) || !finite(crunch)) return undefined;
  const layers: StudioLayer[] = [];
  const unread: UnreadLayer[] = [];
  value.layers.forEach((layer: unknown, at) => {
    if (isStudioLayer(layer)) layers.push(layer);
    else unread.push({ at, value: layer });
  });
  const doc: StudioDoc = { ...value, version: 1, id, name, width, height, background: typeof background === "string" ? background : null, layers, crunch };
  if (unread.length) doc[unreadLayers] = unread;
  return doc;
}

export function parseStudioDoc(text: string | null | undefined): StudioDoc | undefined {
  if (typeof text !== "string") return undefined;
  try {
    return readStudioDoc(JSON.parse(text));
  } catch {
    return undefined;
  }
}

/**
 * The document's stored text: its unread layers go back at their stored indices (the top
 * when the list has since grown shorter), so an untouched stack is written as it was read.
 */
export function writeStudioDoc(doc: StudioDoc): string {
  const unread = doc[unreadLayers];
  if (!unread?.length) return JSON.stringify(doc);
  const layers: unknown[] = [...doc.layers];
  for (const { at, value } of unread) layers.splice(Math.min(at, layers.length), 0, value);
  return JSON.stringify({ ...doc, layers });
}
