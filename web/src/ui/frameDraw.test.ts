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

  it("holds drawings to one an interval while asks come fast, and draws the last one once due", () => {
    const f = frames();
    let clock = 0;
    const drawn: { value: number; at: number }[] = [];
    const d = latestPerFrame(
      (value: number) => {
        drawn.push({ value, at: clock });
        clock += 5;
      },
      f.request,
      f.cancel,
      { now: () => clock, burstGap: 150, minInterval: 80 },
    );
    // 24 asks a second, frames every 16 ms.
    let key = 0;
    let lastAsk = 0;
    for (let t = 0; t <= 1200; t += 16) {
      clock = t;
      if (t >= key * 42 && key < 24) {
        lastAsk = t;
        d.want(key++);
      }
      f.tick();
    }
    const gaps = drawn.slice(1).map((x, i) => x.at - drawn[i].at);
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(80);
    // About one an interval over the second of typing, not one a key.
    expect(drawn.length).toBeLessThanOrEqual(14);
    // The last ask is drawn, within one interval and a frame of it.
    expect(drawn.at(-1)!.value).toBe(23);
    expect(drawn.at(-1)!.at - lastAsk).toBeLessThanOrEqual(80 + 16);
    expect(f.pending()).toBe(0);
  });

  it("draws an ask after a pause at the next frame, and holds longer after a slow drawing", () => {
    const f = frames();
    let clock = 0;
    const drawn: number[] = [];
    let cost = 0;
    const d = latestPerFrame(
      (value: number) => {
        drawn.push(value);
        clock += cost;
      },
      f.request,
      f.cancel,
      { now: () => clock, burstGap: 150, minInterval: 80 },
    );
    d.want(1);
    f.tick();
    clock = 500;
    d.want(2);
    f.tick();
    expect(drawn).toEqual([1, 2]);
    // A drawing of 60 ms holds the next one in a burst for 180 ms.
    cost = 60;
    clock = 1000;
    d.want(3);
    f.tick();
    clock += 40;
    d.want(4);
    for (; clock < 1000 + 170; clock += 16) f.tick();
    expect(drawn).toEqual([1, 2, 3]);
    clock = 1000 + 180;
    f.tick();
    expect(drawn).toEqual([1, 2, 3, 4]);
  });
});
