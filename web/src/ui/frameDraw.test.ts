import { describe, expect, it } from "vitest";
import { latestPerFrame } from "./frameDraw";

function frames() {
  const queue = new Map<number, () => void>();
  let next = 1;
  return {
    request: (run: () => void) => {
      queue.set(next, run);
      return next++;
    },
    cancel: (id: number) => void queue.delete(id),
    pending: () => queue.size,
    tick: () => {
      const due = [...queue.values()];
      queue.clear();
      for (const run of due) run();
    },
  };
}

describe("latestPerFrame", () => {
  it("draws once a frame with the latest value, however many came in between", () => {
    const f = frames();
    const drawn: string[] = [];
    const d = latestPerFrame((v: string) => drawn.push(v), f.request, f.cancel);
    for (const v of ["h", "he", "hel", "hell"]) d.want(v);
    expect(f.pending()).toBe(1);
    expect(drawn).toEqual([]);
    f.tick();
    expect(drawn).toEqual(["hell"]);
    d.want("hello");
    f.tick();
    f.tick();
    expect(drawn).toEqual(["hell", "hello"]);
    expect(f.pending()).toBe(0);
  });

  it("draws nothing once stopped", () => {
    const f = frames();
    const drawn: number[] = [];
    const d = latestPerFrame((v: number) => drawn.push(v), f.request, f.cancel);
    d.want(1);
    d.stop();
    f.tick();
    expect(drawn).toEqual([]);
    d.want(2);
    f.tick();
    expect(drawn).toEqual([2]);
  });
});
