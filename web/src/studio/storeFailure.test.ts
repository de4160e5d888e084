import { describe, expect, it } from "vitest";
import {
  deleteFailureText,
  DISK_FAILING,
  DISK_FULL,
  LIBRARY_BUSY,
  LIBRARY_DAMAGED,
  NO_WRITING,
  NOT_SAVED,
  storeFailureText,
} from "./storeFailure";

describe("what a failed store says", () => {
  it.each([
    ["database or disk is full", DISK_FULL],
    ["No space left on device", DISK_FULL],
    [new Error("Disk quota exceeded"), DISK_FULL],
    ["attempt to write a readonly database", NO_WRITING],
    ["unable to open database file: Permission denied", NO_WRITING],
    ["database is locked", LIBRARY_BUSY],
    ["database disk image is malformed", LIBRARY_DAMAGED],
    ["file is not a database", LIBRARY_DAMAGED],
    ["disk I/O error", DISK_FAILING],
    ["Failed to fetch", NOT_SAVED],
    [{ odd: true }, NOT_SAVED],
  ])("for %s: %s", (failure, text) => expect(storeFailureText(failure)).toBe(text));

  it("never passes the system's own text on", () => {
    for (const failure of ["database or disk is full", "SQLITE_CORRUPT", "boom"])
      expect(storeFailureText(failure)).not.toContain(failure);
  });
});

describe("what a failed delete says", () => {
  it.each([
    ["database or disk is full", "“Mine” couldn't be deleted: the disk is full — free some space and try again."],
    ["database is locked", "“Mine” couldn't be deleted: the library is busy — try again in a moment."],
    ["boom", "“Mine” couldn't be deleted — try again in a few seconds."],
  ])("for %s: %s", (failure, text) => expect(deleteFailureText(failure, "Mine")).toBe(text));
});
