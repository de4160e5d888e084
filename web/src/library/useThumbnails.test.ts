import { describe, expect, it } from "vitest";
import { meme } from "../test/bridge";
import { thumbnailQueue } from "./useThumbnails";

describe("thumbnail queue", () => {
  it("takes the first 40 that need one and passes over ids that failed", () => {
    const list = Array.from({ length: 50 }, () => meme({ kind: "gif" }));
    list[3] = { ...list[3], thumb: "/t.webp" };
    expect(thumbnailQueue(list)).toHaveLength(40);
    expect(thumbnailQueue(list).map((m) => m.id)).not.toContain(list[3].id);
  });
});
