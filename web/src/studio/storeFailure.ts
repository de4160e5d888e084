// What a failed project store tells the user: what happened and what to do, in plain
// words, rather than the database's or the file system's own text.
import { errorText } from "../bridge/backend";

export const DISK_FULL = "The disk is full — free some space; your work will be saved then.";
export const NO_WRITING =
  "Quiplocker isn't allowed to write to its library folder — check its permissions; your work will be saved then.";
export const LIBRARY_BUSY = "The library is busy — your work will be saved in a moment.";
export const DISK_FAILING = "The disk couldn't be written to — check it; your work will be saved once it can be.";
export const LIBRARY_DAMAGED =
  "The library's database is damaged, so your work can't be saved there — use “Save meme” to keep a copy.";
export const NOT_SAVED = "Your work couldn't be saved just now — it will be tried again in a few seconds.";
/** Said once on leaving the editor with work that is not stored. */
export const KEPT = "It stays under “Your projects” meanwhile.";

type Cause = "full" | "noWriting" | "busy" | "damaged" | "failing";

// Texts of SQLite (its error messages), of the file system (errno descriptions) and of
// the shell, by what they mean for the user; the first that matches speaks.
const meanings: readonly [RegExp, Cause][] = [
  [/disk is full|no space left|quota exceeded|\bENOSPC\b|\bEDQUOT\b/i, "full"],
  [/readonly|read-only|permission denied|access denied|not permitted|\bEACCES\b|\bEROFS\b|\bEPERM\b/i, "noWriting"],
  [/database is locked|table is locked|\bbusy\b/i, "busy"],
  [/malformed|not a database|corrupt/i, "damaged"],
  [/i\/o error|input\/output error|\bEIO\b/i, "failing"],
];

const causeOf = (failure: unknown): Cause | undefined => {
  const text = errorText(failure);
  return meanings.find(([pattern]) => pattern.test(text))?.[1];
};

const stores: Record<Cause, string> = {
  full: DISK_FULL,
  noWriting: NO_WRITING,
  busy: LIBRARY_BUSY,
  damaged: LIBRARY_DAMAGED,
  failing: DISK_FAILING,
};

export function storeFailureText(failure: unknown): string {
  const cause = causeOf(failure);
  return cause ? stores[cause] : NOT_SAVED;
}

// An export is not tried again by itself: these say what to do before trying again.
export const EXPORT_DISK_FULL = "The disk is full — free some space and try again.";
export const EXPORT_NO_WRITING = "Quiplocker isn't allowed to write there — check the folder's permissions and try again.";
export const EXPORT_LIBRARY_BUSY = "The library is busy — try again in a moment.";
export const EXPORT_LIBRARY_DAMAGED =
  "The library's database is damaged, so nothing can be saved there — use “Save a file…” to keep a copy.";
export const EXPORT_DISK_FAILING = "The disk couldn't be written to — check it and try again.";

const exportWords: Record<Cause, string> = {
  full: EXPORT_DISK_FULL,
  noWriting: EXPORT_NO_WRITING,
  busy: EXPORT_LIBRARY_BUSY,
  damaged: EXPORT_LIBRARY_DAMAGED,
  failing: EXPORT_DISK_FAILING,
};

/** What a failed export tells the user: the system's texts in plain words; the
 *  program's own texts, written for the user, as they stand. */
export function exportFailureText(failure: unknown): string {
  const cause = causeOf(failure);
  return cause ? exportWords[cause] : errorText(failure);
}

const deletes: Record<Cause, string> = {
  full: "the disk is full — free some space and try again.",
  noWriting: "Quiplocker isn't allowed to write to its library folder — check its permissions and try again.",
  busy: "the library is busy — try again in a moment.",
  damaged: "the library's database is damaged.",
  failing: "the disk couldn't be written to — check it and try again.",
};

/** What a failed delete of the project `name` tells the user. */
export function deleteFailureText(failure: unknown, name: string): string {
  const cause = causeOf(failure);
  const what = `“${name || "Untitled"}” couldn't be deleted`;
  return cause ? `${what}: ${deletes[cause]}` : `${what} — try again in a few seconds.`;
}
