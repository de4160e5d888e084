import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ToPage, ToWorker } from "./previewProtocol";

// The worker's module runs here with the test's window as its scope: what it posts is kept.
let posted: ToPage[];
beforeEach(async () => {
  posted = [];
  vi.spyOn(window, "postMessage").mockImplementation(((m: ToPage) => void posted.push(m)) as typeof window.postMessage);
  vi.resetModules();
  await import("./previewWorker");
});
afterEach(() => vi.restoreAllMocks());

const send = (m: ToWorker) => window.onmessage?.({ data: m } as MessageEvent);
const settle = () => new Promise((r) => setTimeout(r, 0));
const bitmap = (width: number, height: number) => ({ width, height, close() {} }) as unknown as ImageBitmap;
const draw = (seq: number, poster: { width: number; height: number }) =>
  ({
    kind: "draw",
    seq,
    posterId: 1,
    poster,
    template: { version: 1, caption: null, layers: [] },
    words: {},
    boxWidth: 640,
    boxHeight: 480,
    dpr: 1,
  }) satisfies ToWorker;

describe("the preview worker", () => {
  const at = (width: number, height: number, top = 0) => ({ width, height, top });
  it.each([
    ["a large poster sent whole", bitmap(4000, 3000), null, { width: 4000, height: 3000 }, at(640, 480)],
    ["a large poster scaled for another place", bitmap(640, 500), at(640, 480, 20), { width: 4000, height: 3000 }, at(640, 480)],
    ["a small poster scaled", bitmap(300, 200), at(300, 200), { width: 600, height: 400 }, at(640, 427)],
  ])("asks for the poster in the picture's place when it has %s", async (_, held, place, poster, picture) => {
    send({ kind: "poster", id: 1, bitmap: held, at: place });
    send(draw(7, poster));
    await settle();
    expect(posted).toEqual([{ kind: "resize", seq: 7, picture }]);
  });

  it("tells the page when a message could not be read, since a drawing may wait for it", () => {
    window.onmessageerror?.(new MessageEvent("messageerror"));
    expect(posted).toEqual([{ kind: "lost", message: "A message to the preview's worker could not be read." }]);
  });
});
