import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ToPage, ToWorker } from "../render/previewProtocol";

// A worker that keeps what it is sent and answers draws when the test says so.
class FakeWorker {
  static all: FakeWorker[] = [];
  static refuse = false;
  sent: ToWorker[] = [];
  onmessage: ((e: { data: ToPage }) => void) | null = null;
  onerror: ((e: { message: string }) => void) | null = null;
  onmessageerror: ((e: object) => void) | null = null;
  terminate = vi.fn();
  constructor() {
    if (FakeWorker.refuse) throw new DOMException("Workers are not allowed here.", "SecurityError");
    FakeWorker.all.push(this);
  }
  postMessage(m: ToWorker) {
    this.sent.push(m);
  }
  draws() {
    return this.sent.filter((m): m is Extract<ToWorker, { kind: "draw" }> => m.kind === "draw");
  }
  posters() {
    return this.sent.filter((m): m is Extract<ToWorker, { kind: "poster" }> => m.kind === "poster");
  }
  answer(seq: number, reply: "drawn" | "failed") {
    const bitmap = { width: 300, height: 200, close: vi.fn() } as unknown as ImageBitmap;
    this.onmessage?.({ data: reply === "drawn" ? { kind: "drawn", seq, bitmap } : { kind: "failed", seq, message: "no" } });
  }
}
vi.mock("../render/previewWorker?worker&inline", () => ({ default: FakeWorker }));

// A surface that says what it was drawn with and hands out a bitmap of its own size.
class FakeSurface {
  static all: FakeSurface[] = [];
  drawn: unknown[][] = [];
  constructor(
    public width: number,
    public height: number,
  ) {
    FakeSurface.all.push(this);
  }
  getContext() {
    return { drawImage: (...args: unknown[]) => this.drawn.push(args) };
  }
  transferToImageBitmap() {
    return { width: this.width, height: this.height, close() {} };
  }
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const template = { version: 1 as const, caption: null, layers: [] };
const wholeBitmap = vi.fn(async (source: { width?: number }) => ({ source, width: 600, height: 400, close() {} }));

// Each test starts with a page that has not opened its worker yet.
async function fresh() {
  vi.resetModules();
  return import("./workerPreview");
}

beforeEach(() => {
  FakeWorker.all = [];
  FakeWorker.refuse = false;
  FakeSurface.all = [];
  wholeBitmap.mockClear();
  vi.stubGlobal("createImageBitmap", wholeBitmap);
  vi.stubGlobal("OffscreenCanvas", FakeSurface);
});
afterEach(() => vi.unstubAllGlobals());

describe("workerPreview", () => {
  it("draws one preview at a time, then only the newest ask; a failed drawing goes to the fallback", async () => {
    const { workerPreview } = await fresh();
    const poster = { source: new Image(), width: 600, height: 400 };
    const canvas = document.createElement("canvas");
    const fallback = vi.fn();
    const drawer = workerPreview(() => canvas, () => ({ width: 640, height: 480 }), fallback);
    const worker = FakeWorker.all[0];
    expect(worker.sent[0].kind).toBe("fonts");

    for (const w of ["a", "ab", "abc", "abcd"]) drawer.want({ poster, template, words: { top: w } });
    await settle();
    expect(worker.posters()).toHaveLength(1);
    expect(worker.draws().map((d) => d.words.top)).toEqual(["a"]);
    expect(worker.draws()[0]).toMatchObject({ boxWidth: 640, boxHeight: 480, poster: { width: 600, height: 400 } });

    worker.answer(worker.draws()[0].seq, "drawn");
    await settle();
    expect([canvas.width, canvas.height, canvas.style.width]).toEqual([300, 200, "300px"]);
    expect(worker.draws().map((d) => d.words.top)).toEqual(["a", "abcd"]);

    worker.answer(worker.draws()[1].seq, "failed");
    await settle();
    expect(fallback).toHaveBeenCalledWith({ poster, template, words: { top: "abcd" } });

    drawer.stop();
    await settle();
    expect(worker.sent.at(-1)).toEqual({ kind: "forget", id: 1 });
  });

  it("sends a poster smaller than the preview whole, and a large one scaled to the box, again to the picture's place when a caption bar takes room", async () => {
    const { workerPreview } = await fresh();
    const small = { source: new Image(), width: 600, height: 400 };
    const large = { source: new Image(), width: 4000, height: 3000 };
    const canvas = document.createElement("canvas");
    const drawer = workerPreview(() => canvas, () => ({ width: 640, height: 480 }), vi.fn());
    const worker = FakeWorker.all[0];

    drawer.want({ poster: small, template, words: {} });
    await settle();
    expect(wholeBitmap.mock.calls[0][0]).toBe(small.source);
    expect(worker.posters()[0].bitmap).toMatchObject({ width: 600, height: 400 });
    worker.answer(worker.draws()[0].seq, "drawn");
    await settle();

    drawer.want({ poster: large, template, words: {} });
    await settle();
    expect(wholeBitmap).toHaveBeenCalledTimes(1);
    expect(FakeSurface.all.map((s) => [s.width, s.height, s.drawn])).toEqual([[640, 480, [[large.source, 0, 0, 640, 480]]]]);
    expect(worker.posters()[0].at).toBeNull();
    expect(worker.posters()[1]).toMatchObject({ id: 2, bitmap: { width: 640, height: 480 }, at: { width: 640, height: 480, top: 0 } });
    expect(worker.draws()[1]).toMatchObject({ posterId: 2, poster: { width: 4000, height: 3000 } });

    // Under the bar the picture is 600 × 450, 30 pixels down: the worker asks for the poster there.
    const picture = { width: 600, height: 450, top: 30 };
    worker.onmessage?.({ data: { kind: "resize", seq: worker.draws()[1].seq, picture } });
    await settle();
    expect(worker.sent.slice(-3)).toMatchObject([
      { kind: "forget", id: 2 },
      { kind: "poster", id: 3, bitmap: { width: 600, height: 480 }, at: picture },
      { kind: "draw", posterId: 3 },
    ]);
    expect(FakeSurface.all[1].drawn).toEqual([[large.source, 0, 30, 600, 450]]);
    worker.answer(worker.draws()[2].seq, "drawn");
    await settle();

    // The next words go at that size at once.
    drawer.want({ poster: large, template, words: { caption: "more" } });
    await settle();
    expect(worker.posters()).toHaveLength(3);
    expect(worker.draws()[3]).toMatchObject({ posterId: 3, words: { caption: "more" } });
  });

  type Breaking = (worker: FakeWorker) => void;
  it.each<[string, Breaking]>([
    ["an error in the worker", (w) => w.onerror?.({ message: "Script error." })],
    ["a reply the page cannot read", (w) => w.onmessageerror?.({})],
    ["a message the worker could not read", (w) => w.onmessage?.({ data: { kind: "lost", message: "lost" } })],
  ])("after %s, the waiting drawing and every later one are made on the page", async (_, breakIt) => {
    const { workerPreview } = await fresh();
    const poster = { source: new Image(), width: 600, height: 400 };
    const fallback = vi.fn();
    const drawer = workerPreview(() => null, () => ({ width: 640, height: 480 }), fallback);
    const worker = FakeWorker.all[0];
    drawer.want({ poster, template, words: { top: "a" } });
    await settle();
    drawer.want({ poster, template, words: { top: "ab" } });
    expect(worker.draws()).toHaveLength(1);

    breakIt(worker);
    await settle();
    expect(worker.terminate).toHaveBeenCalled();
    expect(fallback.mock.calls.map(([r]) => r.words.top)).toEqual(["a", "ab"]);

    drawer.want({ poster, template, words: { top: "abc" } });
    // A preview opened later draws on the page too, without a worker of its own.
    workerPreview(() => null, () => ({ width: 640, height: 480 }), fallback).want({ poster, template, words: { top: "x" } });
    await settle();
    expect(fallback.mock.calls.map(([r]) => r.words.top)).toEqual(["a", "ab", "abc", "x"]);
    expect(worker.draws()).toHaveLength(1);
    expect(FakeWorker.all).toHaveLength(1);
  });

  it.each([
    ["a picture", true, () => new Image()],
    // The drawing that stands in for a picture the engine decodes once only.
    ["a picture drawn on a canvas", true, () => new OffscreenCanvas(600, 400)],
    ["a video's frame", false, () => document.createElement("video")],
  ])("the poster of %s goes to the worker: %s", async (_n, inWorker, source) => {
    const { workerPreview } = await fresh();
    const poster = { source: source() as HTMLImageElement, width: 600, height: 400 };
    const fallback = vi.fn();
    const drawer = workerPreview(() => null, () => ({ width: 640, height: 480 }), fallback);
    drawer.want({ poster, template, words: { top: "a" } });
    await settle();
    expect(FakeWorker.all[0].posters().length > 0).toBe(inWorker);
    expect(fallback.mock.calls.length > 0).toBe(!inWorker);
    drawer.stop();
  });

  it("draws on the page when the worker cannot start", async () => {
    FakeWorker.refuse = true;
    const { workerPreview } = await fresh();
    const poster = { source: new Image(), width: 600, height: 400 };
    const fallback = vi.fn();
    const drawer = workerPreview(() => null, () => ({ width: 640, height: 480 }), fallback);
    drawer.want({ poster, template, words: { top: "a" } });
    await settle();
    expect(fallback).toHaveBeenCalledWith({ poster, template, words: { top: "a" } });
    expect(wholeBitmap).not.toHaveBeenCalled();
    drawer.stop();
  });
});
