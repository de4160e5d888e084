import { describe, expect, it } from "vitest";
import { rememberStudio, studioAtLoad } from "./session";

function memoryStorage(): Storage {
  const items = new Map<string, string>();
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (k) => items.get(k) ?? null,
    key: (i) => [...items.keys()][i] ?? null,
    removeItem: (k) => void items.delete(k),
    setItem: (k, v) => void items.set(k, String(v)),
  };
}

describe("where the Studio stood", () => {
  it.each([
    ["an open project", { project: "p1" }, { project: "p1" }],
    ["the Studio's home", { project: null }, { project: null }],
    ["not the Studio", null, null],
  ])("comes back for the next page: %s", (_, left, found) => {
    const storage = memoryStorage();
    rememberStudio(left, storage);
    expect(studioAtLoad(storage)).toEqual(found);
  });

  it("is taken by the first page that reads it, which keeps its answer while it writes its own", () => {
    const storage = memoryStorage();
    rememberStudio({ project: "p1" }, storage);
    expect(studioAtLoad(storage)).toEqual({ project: "p1" });
    expect(storage.length).toBe(0);
    rememberStudio({ project: "p2" }, storage);
    expect(studioAtLoad(storage)).toEqual({ project: "p1" });
  });
});
