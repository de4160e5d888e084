// Studio work not stored yet, as the page tells the user about it, and taken back from
// the shell when this page was loaded after one whose process died.
import { backend } from "../bridge/backend";
import { showToast } from "../ui/kit";
import { takeBackKept, type KeptNotices } from "./autosave";
import { projectThumbnail } from "./export";
import { storableDoc } from "./media";
import type { StudioDoc } from "./model/document";
import { parseStudioDoc } from "./model/read";
import { KEPT, storeFailureText } from "./storeFailure";

export const keptNotices: KeptNotices = {
  kept: (failure) => showToast(`${storeFailureText(failure)} ${KEPT}`, { tone: "error", ms: 10000 }),
  failed: (failure, again) => {
    if (!again) showToast(storeFailureText(failure), { tone: "error" });
  },
  stored: (doc) => showToast(`“${doc.name || "Untitled"}” is saved now.`),
};

/** What the page says when it has taken back work the page before it could not store. */
export function takenBackText(docs: StudioDoc[]): string {
  const names = docs.map((d) => `“${d.name || "Untitled"}”`);
  const which = names.length === 1 ? names[0] : `${names.slice(0, -1).join(", ")} and ${names.at(-1)}`;
  return `Your unsaved changes to ${which} are back. ${KEPT}`;
}

let taken: Promise<StudioDoc[]> | null = null;

/** Takes back, once a page, the work the shell kept for it; says so when there is some. */
export function takeBackKeptWork(): Promise<StudioDoc[]> {
  taken ??= takeBackKept(
    parseStudioDoc,
    { thumbnail: projectThumbnail, storable: storableDoc, save: backend.saveProject },
    keptNotices,
  ).then((docs) => {
    if (docs.length > 0) showToast(takenBackText(docs), { ms: 10000 });
    return docs;
  });
  return taken;
}
