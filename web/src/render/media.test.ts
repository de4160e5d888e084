import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { videoReady, type LoadingVideo } from "./media";

/** A video element as the engine drives it: fields set from outside, events sent by hand. */
class FakeVideo extends EventTarget implements LoadingVideo {
  videoWidth = 0;
  videoHeight = 0;
  readyState = 0;
  listeners = 0;
  addEventListener(type: string, listener: () => void): void {
    this.listeners++;
    super.addEventListener(type, listener);
  }
  removeEventListener(type: string, listener: () => void): void {
    this.listeners--;
    super.removeEventListener(type, listener);
  }
  send(type: string, change: Partial<Pick<FakeVideo, "videoWidth" | "videoHeight" | "readyState">> = {}): void {
    Object.assign(this, change);
    this.dispatchEvent(new Event(type));
  }
}

type Outcome = "pending" | "ready" | string;

function watch(video: FakeVideo, wait?: number): { outcome: () => Outcome } {
  let outcome: Outcome = "pending";
  videoReady(video, wait).then(
    () => (outcome = "ready"),
    (e: Error) => (outcome = e.message),
  );
  return { outcome: () => outcome };
}

describe("videoReady", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("waits past a first frame that comes without a size, until the size arrives", async () => {
    const video = new FakeVideo();
    const w = watch(video);
    video.send("loadedmetadata", { readyState: 1 });
    video.send("loadeddata", { readyState: 2 });
    await vi.advanceTimersByTimeAsync(300);
    expect(w.outcome()).toBe("pending");
    video.send("resize", { videoWidth: 640, videoHeight: 360 });
    await vi.advanceTimersByTimeAsync(0);
    expect(w.outcome()).toBe("ready");
    expect(video.listeners).toBe(0);
  });

  it("sees a size that arrives with no event at all", async () => {
    const video = new FakeVideo();
    const w = watch(video);
    video.send("loadeddata", { readyState: 2 });
    Object.assign(video, { videoWidth: 320, videoHeight: 180 });
    await vi.advanceTimersByTimeAsync(100);
    expect(w.outcome()).toBe("ready");
  });

  it("waits for the first frame when the size comes first", async () => {
    const video = new FakeVideo();
    const w = watch(video);
    video.send("loadedmetadata", { readyState: 1, videoWidth: 640, videoHeight: 360 });
    await vi.advanceTimersByTimeAsync(200);
    expect(w.outcome()).toBe("pending");
    video.send("loadeddata", { readyState: 2 });
    await vi.advanceTimersByTimeAsync(0);
    expect(w.outcome()).toBe("ready");
  });

  it("gives up with the video error when the size never comes", async () => {
    const video = new FakeVideo();
    const w = watch(video, 5000);
    video.send("loadeddata", { readyState: 4 });
    await vi.advanceTimersByTimeAsync(4900);
    expect(w.outcome()).toBe("pending");
    await vi.advanceTimersByTimeAsync(200);
    expect(w.outcome()).toBe("Couldn't load that video.");
    expect(video.listeners).toBe(0);
  });

  it("fails at once on an error", async () => {
    const video = new FakeVideo();
    const w = watch(video);
    video.send("error");
    await vi.advanceTimersByTimeAsync(0);
    expect(w.outcome()).toBe("Couldn't load that video.");
    expect(video.listeners).toBe(0);
    // Nothing left running: a late size changes nothing.
    video.send("resize", { readyState: 2, videoWidth: 10, videoHeight: 10 });
    await vi.advanceTimersByTimeAsync(30000);
    expect(w.outcome()).toBe("Couldn't load that video.");
    expect(vi.getTimerCount()).toBe(0);
  });
});
