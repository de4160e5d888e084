// Where the Studio stands, kept in the page's session storage: the engine holds
// that outside the page's process, so when the process dies and the shell loads
// the page again, the main window can open the same project from its last save.
import { backend } from "../bridge/backend";
import type { StudioDoc } from "./model/document";
import { parseStudioDoc } from "./model/read";

const KEY = "quiplocker.studio";

/** The Studio is shown, with the project of this id open in the editor (or none: its home). */
export interface StudioPlace {
  project: string | null;
}

export function rememberStudio(place: StudioPlace | null, storage: Storage = sessionStorage): void {
  try {
    if (place) storage.setItem(KEY, place.project ?? "");
    else storage.removeItem(KEY);
  } catch {
    // No storage: nothing to come back to.
  }
}

const taken = new WeakMap<Storage, StudioPlace | null>();

/** Where the Studio stood when this page was loaded, as the page before it left
 *  it. The first call takes it, so that it is not found again by a later page;
 *  every call gives the same answer. */
export function studioAtLoad(storage: Storage = sessionStorage): StudioPlace | null {
  if (!taken.has(storage)) {
    let place: StudioPlace | null = null;
    try {
      const value = storage.getItem(KEY);
      storage.removeItem(KEY);
      if (value !== null) place = { project: value === "" ? null : value };
    } catch {
      place = null;
    }
    taken.set(storage, place);
  }
  return taken.get(storage) ?? null;
}

/** A saved project, read as a document; fails with the text to show. */
export async function storedProject(id: string): Promise<StudioDoc> {
  const doc = parseStudioDoc(await backend.getProject(id));
  if (!doc) throw new Error("That project couldn't be read.");
  return doc;
}
