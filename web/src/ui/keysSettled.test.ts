import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { KEY_GRACE, noteKey, whenKeysSettle } from "./keysSettled";

describe("whenKeysSettle", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("runs once no key has come for the grace, each key that comes meanwhile putting it off", () => {
    const clock = { last: 0 };
    const run = vi.fn();
    whenKeysSettle(clock, run);
    vi.advanceTimersByTime(KEY_GRACE - 50);
    noteKey(clock);
    vi.advanceTimersByTime(KEY_GRACE - 1);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledTimes(1);
  });

  it("runs after the grace with no key, and not at all once given up", () => {
    const clock = { last: 0 };
    const run = vi.fn();
    whenKeysSettle(clock, run);
    vi.advanceTimersByTime(KEY_GRACE);
    expect(run).toHaveBeenCalledTimes(1);
    const other = vi.fn();
    whenKeysSettle(clock, other)();
    vi.advanceTimersByTime(10 * KEY_GRACE);
    expect(other).not.toHaveBeenCalled();
  });
});
