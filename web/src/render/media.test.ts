import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UNDRAWN, drawablePicture, drawnSize, engineShows, paintsSomething, videoReady, type LoadingVideo } from "./media";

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

// An image whose decodings answer in turn: true resolves, false rejects.
function decodings(...answers: boolean[]) {
  let n = 0;
  return {
    decode: vi.fn(() => (answers[n++] ?? true ? Promise.resolve() : Promise.reject(new DOMException("Decoding error.", "EncodingError")))),
  };
}

describe("engineShows", () => {
  it.each([
    ["a whole file: both decodings pass", [true, true], true, 2],
    // A cut file: the first decoding can pass, every later one gives nothing.
    ["a cut file whose first decoding passes", [true, false], false, 2],
    ["a cut file already painted once", [false], false, 1],
  ])("%s", async (_n, answers, shows, decoded) => {
    const img = decodings(...answers);
    expect(await engineShows(img)).toBe(shows);
    expect(img.decode).toHaveBeenCalledTimes(decoded);
  });

  it("takes an engine without decode() at its word", async () => {
    expect(await engineShows({})).toBe(true);
  });
});

describe("drawnSize", () => {
  it.each([
    [4000, 3000, 360, { w: 360, h: 270 }],
    [400, 3000, 360, { w: 48, h: 360 }],
    [200, 100, 360, { w: 200, h: 100 }],
    [5000, 1, 360, { w: 360, h: 1 }],
  ])("%i × %i within %i", (w, h, limit, size) => {
    expect(drawnSize(w, h, limit)).toEqual(size);
  });
});

// A surface whose pixels are all clear but for those painted; it counts the bands read back.
function probed(width: number, height: number, painted: [number, number][] = []) {
  const reads: number[] = [];
  const ctx = {
    getImageData: (x: number, y: number, w: number, h: number) => {
      reads.push(h);
      const data = new Uint8ClampedArray(w * h * 4);
      for (const [px, py] of painted) if (py >= y && py < y + h) data[((py - y) * w + px - x) * 4 + 3] = 1;
      return { data };
    },
  } as unknown as CanvasRenderingContext2D;
  return { surface: { ctx, width, height }, reads };
}

describe("paintsSomething", () => {
  it.each([
    ["a clear surface, read whole a band at a time", 1024, 3000, [], false, 3],
    ["one faint pixel in the last band", 1024, 3000, [[1023, 2999]], true, 3],
    ["a painted first row, read no further", 4096, 4096, [[0, 0]], true, 1],
    ["a surface narrower than a row of blocks", 1, 1, [[0, 0]], true, 1],
  ] as const)("%s", (_n, w, h, painted, paints, bands) => {
    const { surface, reads } = probed(w, h, painted as unknown as [number, number][]);
    expect(paintsSomething(surface)).toBe(paints);
    expect(reads).toHaveLength(bands);
    expect(Math.max(...reads) * w).toBeLessThanOrEqual(1 << 20);
  });
});

describe("drawablePicture", () => {
  // The engine's images: each load is counted, its decodings answer as `decodes` says, and
  // a drawing of one paints when `paints` says so.
  let loads = 0;
  let paints = true;
  const drawn: { w: number; h: number }[] = [];
  class FakeImage {
    crossOrigin = "";
    decoding = "";
    naturalWidth = 0;
    naturalHeight = 0;
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    removeAttribute() {}
    set src(_: string) {
      loads++;
      this.naturalWidth = 20000;
      this.naturalHeight = 15000;
      queueMicrotask(() => this.onload?.());
    }
  }
  class FakeCanvas {
    constructor(
      readonly width: number,
      readonly height: number,
    ) {}
    getContext() {
      let painted = false;
      return {
        drawImage: (_img: unknown, _x: number, _y: number, w: number, h: number) => {
          drawn.push({ w, h });
          painted = paints;
        },
        getImageData: (_x: number, _y: number, w: number, h: number) => ({ data: new Uint8ClampedArray(w * h * 4).fill(painted ? 255 : 0) }),
      };
    }
  }
  beforeEach(() => {
    loads = 0;
    paints = true;
    drawn.length = 0;
    vi.stubGlobal("Image", FakeImage);
    vi.stubGlobal("OffscreenCanvas", FakeCanvas);
  });
  afterEach(() => vi.unstubAllGlobals());

  const loaded = (decodes: boolean[]) => {
    const img = new Image() as unknown as HTMLImageElement & { decode: () => Promise<void> };
    img.src = "asset://localhost/a.jpg";
    let n = 0;
    img.decode = () => (decodes[n++] ?? true ? Promise.resolve() : Promise.reject(new DOMException("Decoding error.", "EncodingError")));
    return new Promise<typeof img>((resolve) => queueMicrotask(() => resolve(img)));
  };

  it("keeps the image of a file the engine shows, loaded once", async () => {
    const img = await loaded([true, true]);
    expect(await drawablePicture(img, "asset://localhost/a.jpg")).toBe(img);
    expect([loads, drawn.length]).toEqual([1, 0]);
  });

  it("draws a file the engine decodes once only from a fresh load, within the engine's pixel bound", async () => {
    const img = await loaded([true, false]);
    const surface = await drawablePicture(img, "asset://localhost/a.jpg");
    expect(surface).not.toBe(img);
    const { width, height } = surface as { width: number; height: number };
    expect(width * height).toBeLessThanOrEqual(16384 * 16384);
    expect(Math.abs(width / height - 4 / 3)).toBeLessThan(0.01);
    expect([loads, drawn]).toEqual([2, [{ w: width, h: height }]]);
  });

  it("refuses a file whose fresh drawing paints nothing either", async () => {
    const img = await loaded([false]);
    paints = false;
    await expect(drawablePicture(img, "asset://localhost/a.jpg", 300, 200)).rejects.toThrow(UNDRAWN);
    expect(drawn).toEqual([{ w: 300, h: 200 }]);
  });
});
