import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ToPage, ToWorker } from "../render/previewProtocol";

// A worker that keeps what it is sent and answers draws when the test says so.
class FakeWorker {
  static last: FakeWorker;
  sent: ToWorker[] = [];
  onmessage: ((e: { data: ToPage }) => void) | null = null;
  constructor() {
    FakeWorker.last = this;
  }
  postMessage(m: ToWorker) {
    this.sent.push(m);
  }
  draws() {
    return this.sent.filter((m): m is Extract<ToWorker, { kind: "draw" }> => m.kind === "draw");
  }
  answer(seq: number, reply: "drawn" | "failed") {
    const bitmap = { width: 300, height: 200, close: vi.fn() } as unknown as ImageBitmap;
    this.onmessage?.({ data: reply === "drawn" ? { kind: "drawn", seq, bitmap } : { kind: "failed", seq, message: "no" } });
  }
}
vi.mock("../render/previewWorker?worker&inline", () => ({ default: FakeWorker }));

const settle = () => new Promise((r) => setTimeout(r, 0));
const poster = { source: new Image(), width: 600, height: 400 };
const template = { version: 1 as const, caption: null, layers: [] };

beforeEach(() => {
  vi.stubGlobal("createImageBitmap", async () => ({ width: 600, height: 400, close() {} }));
});
afterEach(() => vi.unstubAllGlobals());

describe("workerPreview", () => {
  it("draws one preview at a time, then only the newest ask; a failed drawing goes to the fallback", async () => {
    const { workerPreview } = await import("./workerPreview");
    const canvas = document.createElement("canvas");
    const fallback = vi.fn();
    const drawer = workerPreview(() => canvas, () => ({ width: 640, height: 480 }), fallback);
    const worker = FakeWorker.last;
    expect(worker.sent[0].kind).toBe("fonts");

    for (const w of ["a", "ab", "abc", "abcd"]) drawer.want({ poster, template, words: { top: w } });
    await settle();
    expect(worker.sent.filter((m) => m.kind === "poster")).toHaveLength(1);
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
});
