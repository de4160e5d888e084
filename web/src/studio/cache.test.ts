import { describe, expect, it } from "vitest";
import { ByteLru } from "./cache";

describe("ByteLru", () => {
  it("pushes out the least recently used past its byte limit", () => {
    const evicted: string[] = [];
    const lru = new ByteLru<string>(100, (_, key) => evicted.push(key));
    lru.set("a", "A", 40);
    lru.set("b", "B", 40);
    lru.get("a");
    lru.set("c", "C", 40);
    expect(evicted).toEqual(["b"]);
    expect([...lru.keys()]).toEqual(["a", "c"]);
    expect(lru.bytes).toBe(80);
  });

  it("keeps entries the caller pins and an entry larger than the limit alone", () => {
    const lru = new ByteLru<number>(100);
    lru.set("live:1", 1, 60);
    lru.set("x", 2, 30);
    lru.set("y", 3, 30, (key) => key.startsWith("live:"));
    expect([...lru.keys()]).toEqual(["live:1", "y"]);
    lru.set("huge", 4, 500);
    expect([...lru.keys()]).toEqual(["huge"]);
  });

  it("replaces a key without counting it twice", () => {
    const lru = new ByteLru<number>(100);
    lru.set("a", 1, 50);
    lru.set("a", 2, 60);
    expect(lru.bytes).toBe(60);
    expect(lru.get("a")).toBe(2);
    expect(lru.delete("a")).toBe(true);
    expect(lru.bytes).toBe(0);
  });
});
