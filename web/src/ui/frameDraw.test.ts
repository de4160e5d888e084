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

  it("while asks come fast, draws now and then and the last one once they stop", () => {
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
      { now: () => clock, burstGap: 150, settle: 60, maxHold: 250 },
    );
    // 24 asks a second for a second, frames every 16 ms.
    let key = 0;
    let lastAsk = 0;
    for (let t = 0; t <= 1400; t += 16) {
      clock = t;
      if (t >= key * 42 && key < 24) {
        lastAsk = t;
        d.want(key++);
      }
      f.tick();
    }
    // The first at once, then one a quarter second while the keys come, then the last.
    expect(drawn[0]).toEqual({ value: 0, at: 0 });
    const between = drawn.slice(1, -1);
    between.forEach((x, i) => expect(x.at - drawn[i].at).toBeGreaterThanOrEqual(250));
    expect(drawn.length).toBeLessThanOrEqual(6);
    expect(drawn.at(-1)!.value).toBe(23);
    expect(drawn.at(-1)!.at - lastAsk).toBeLessThanOrEqual(60 + 16);
    expect(f.pending()).toBe(0);
  });

  it("draws an ask after a pause at the next frame, and waits three times as long as a slow drawing took", () => {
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
      { now: () => clock, burstGap: 150, settle: 60, maxHold: 250 },
    );
    d.want(1);
    f.tick();
    clock = 16;
    f.tick();
    clock = 500;
    d.want(2);
    f.tick();
    expect(drawn).toEqual([1, 2]);
    clock = 516;
    f.tick();
    cost = 60;
    clock = 1000;
    d.want(3);
    f.tick();
    clock += 4;
    f.tick();
    clock = 1160;
    d.want(4);
    for (; clock < 1000 + 180; clock += 4) f.tick();
    expect(drawn).toEqual([1, 2, 3]);
    clock = 1000 + 180;
    f.tick();
    expect(drawn).toEqual([1, 2, 3, 4]);
    clock += 4;
    f.tick();
    // A quick drawing whose next frame comes 100 ms late (the engine painting it) counts as
    // one of 100 - 17 ms.
    cost = 0;
    clock = 2000;
    d.want(5);
    f.tick();
    clock = 2100;
    f.tick();
    d.want(6);
    for (; clock < 2000 + 240; clock += 4) f.tick();
    expect(drawn).toEqual([1, 2, 3, 4, 5]);
    clock = 2000 + 252;
    f.tick();
    expect(drawn).toEqual([1, 2, 3, 4, 5, 6]);
  });
});
