import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeBridge } from "../test/bridge";
import { answerQuitRequests, deliverEvent, QUIT_REQUESTED, whenQuitting } from "./shell";

afterEach(() => vi.unstubAllGlobals());

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("a quit request", () => {
  it("is answered once every task has ended, a failed one included, and not for tasks taken back", async () => {
    const bridge = fakeBridge({ "plugin:event|listen": () => 1, "plugin:event|emit": () => null });
    let finish!: () => void;
    const slow = vi.fn(() => new Promise<void>((r) => (finish = r)));
    const failing = vi.fn(() => Promise.reject(new Error("no disk")));
    const gone = vi.fn(() => Promise.resolve());
    const offs = [whenQuitting(slow), whenQuitting(failing), whenQuitting(gone)];
    offs[2]();
    const stop = answerQuitRequests();

    deliverEvent(QUIT_REQUESTED, null);
    await settle();
    expect(slow).toHaveBeenCalledOnce();
    expect(failing).toHaveBeenCalledOnce();
    expect(gone).not.toHaveBeenCalled();
    expect(bridge.named("plugin:event|emit")).toEqual([]);

    finish();
    await vi.waitFor(() => expect(bridge.named("plugin:event|emit")).toHaveLength(1));
    expect(bridge.named("plugin:event|emit")[0].args).toEqual({ event: "quiplocker://ready-to-quit" });
    stop();
    offs.forEach((off) => off());
  });

  it("is answered at once when nothing holds unsaved work", async () => {
    const bridge = fakeBridge({ "plugin:event|listen": () => 1, "plugin:event|emit": () => null });
    const stop = answerQuitRequests();
    deliverEvent(QUIT_REQUESTED, null);
    await vi.waitFor(() => expect(bridge.named("plugin:event|emit")).toHaveLength(1));
    stop();
  });
});
