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

// Texts of SQLite (its error messages), of the file system (errno descriptions) and of
// the shell, by what they mean for the user; the first that matches speaks.
const meanings: readonly [RegExp, string][] = [
  [/disk is full|no space left|quota exceeded|\bENOSPC\b|\bEDQUOT\b/i, DISK_FULL],
  [/readonly|read-only|permission denied|access denied|not permitted|\bEACCES\b|\bEROFS\b|\bEPERM\b/i, NO_WRITING],
  [/database is locked|table is locked|\bbusy\b/i, LIBRARY_BUSY],
  [/malformed|not a database|corrupt/i, LIBRARY_DAMAGED],
  [/i\/o error|input\/output error|\bEIO\b/i, DISK_FAILING],
];

export function storeFailureText(failure: unknown): string {
  const text = errorText(failure);
  return meanings.find(([pattern]) => pattern.test(text))?.[1] ?? NOT_SAVED;
}
