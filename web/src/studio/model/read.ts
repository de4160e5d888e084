// Reading a stored document: what comes back is checked through, so whoever paints,
// measures or edits it can trust every layer.
import { isStudioLayer } from "./document";
import type { StudioDoc } from "./document";
import { finite, isFields, textOrNull } from "./layer";

/**
 * The document a stored value holds, or nothing when it is not one. A layer this version
 * cannot read is left out, so the rest of the page still opens.
 */
export function readStudioDoc(value: unknown): StudioDoc | undefined {
  if (!isFields(value) || Array.isArray(value) || value.version !== 1 || !Array.isArray(value.layers)) return undefined;
  const { id, name, width, height, background, crunch } = value;
  if (typeof id !== "string" || typeof name !== "string" || !finite(width) || !finite(height)) return undefined;
  if (!textOrNull(background) || !finite(crunch)) return undefined;
  return {
    version: 1,
    id,
    name,
    width,
    height,
    background: typeof background === "string" ? background : null,
    layers: value.layers.filter(isStudioLayer),
    crunch,
  };
}

export function parseStudioDoc(text: string | null | undefined): StudioDoc | undefined {
  if (typeof text !== "string") return undefined;
  try {
    return readStudioDoc(JSON.parse(text));
  } catch {
    return undefined;
  }
}
