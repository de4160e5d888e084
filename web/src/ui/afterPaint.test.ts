import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { afterNextPaint } from "./afterPaint";

describe("afterNextPaint", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "requestAnimationFrame"] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("runs what was asked in one frame after that frame, once, and skips the cancelled", () => {
    const ran: string[] = [];
    const frame = vi.spyOn(globalThis, "requestAnimationFrame");
    afterNextPaint(() => ran.push("a"));
    const cancel = afterNextPaint(() => ran.push("b"));
    afterNextPaint(() => ran.push("c"));
    cancel();
    expect(frame).toHaveBeenCalledTimes(1);
    expect(ran).toEqual([]);
    vi.advanceTimersToNextFrame();
    expect(ran).toEqual([]);
    vi.runOnlyPendingTimers();
    expect(ran).toEqual(["a", "c"]);
    vi.advanceTimersToNextFrame();
    vi.runOnlyPendingTimers();
    expect(ran).toEqual(["a", "c"]);

    afterNextPaint(() => ran.push("d"));
    expect(frame).toHaveBeenCalledTimes(2);
    vi.advanceTimersToNextFrame();
    vi.runOnlyPendingTimers();
    expect(ran).toEqual(["a", "c", "d"]);
    frame.mockRestore();
  });
});
