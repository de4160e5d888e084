import { afterEach, describe, expect, it, vi } from "vitest";

describe("warmVideoEngine", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    vi.resetModules();
  });

  it("asks the engine about video once, later, however often it is called", async () => {
    vi.useFakeTimers();
    const asked = vi.spyOn(HTMLMediaElement.prototype, "canPlayType").mockReturnValue("maybe");
    const { warmVideoEngine } = await import("./videoEngine");
    warmVideoEngine();
    warmVideoEngine();
    expect(asked).not.toHaveBeenCalled();
    await vi.runAllTimersAsync();
    expect(asked).toHaveBeenCalledTimes(1);
    expect(asked).toHaveBeenCalledWith("video/mp4");
  });
});
