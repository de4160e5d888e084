import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { meme } from "../test/bridge";
import type { ShellDrop } from "../bridge/shell";
import { MEME_DRAG_TYPE } from "../bridge/ingest";
import { deliverShellDrop } from "./shellDrops";

// The engine's drag objects, as far as the page's drop handlers use them
// (the test DOM has neither).
class FakeDataTransfer {
  readonly files: File[] = [];
  readonly items = { add: (f: File) => void this.files.push(f) };
  private readonly data = new Map<string, string>();
  setData(type: string, value: string) {
    this.data.set(type, value);
  }
  getData(type: string) {
    return this.data.get(type) ?? "";
  }
}
class FakeDragEvent extends MouseEvent {
  readonly dataTransfer: FakeDataTransfer | null;
  constructor(type: string, init: MouseEventInit & { dataTransfer?: FakeDataTransfer }) {
    super(type, init);
    this.dataTransfer = init.dataTransfer ?? null;
  }
}

interface Seen {
  type: string;
  x: number;
  files: { name: string; text: string }[];
  meme: string;
}

let target: HTMLElement;
let seen: Seen[];
let pending: Promise<void>[];

function watch(accept: boolean) {
  for (const type of ["dragenter", "dragover", "dragleave", "drop"]) {
    target.addEventListener(type, (e) => {
      const dt = (e as unknown as FakeDragEvent).dataTransfer!;
      if (accept) e.preventDefault();
      const entry: Seen = { type, x: (e as MouseEvent).clientX, files: [], meme: dt.getData(MEME_DRAG_TYPE) };
      seen.push(entry);
      pending.push(
        Promise.all(dt.files.map(async (f) => ({ name: f.name, text: await f.text() }))).then((files) => {
          entry.files = files;
        }),
      );
    });
  }
}

const drop = (files: ShellDrop["files"]): ShellDrop => ({ id: "d1", x: 40, y: 30, files });
const bytes = (text: string) => new TextEncoder().encode(text) as Uint8Array<ArrayBuffer>;

async function deliver(d: ShellDrop, findMeme = (_id: string) => undefined as ReturnType<typeof meme> | undefined) {
  const read = vi.fn(async (_id: string, i: number) => bytes(`bytes ${i}`));
  const onError = vi.fn();
  const delivered = await deliverShellDrop(d, { findMeme, read, onError, doc: document });
  await Promise.all(pending);
  return { delivered, read, onError };
}

beforeEach(() => {
  vi.stubGlobal("DataTransfer", FakeDataTransfer);
  vi.stubGlobal("DragEvent", FakeDragEvent);
  target = document.createElement("div");
  document.body.append(target);
  document.elementFromPoint = vi.fn(() => target);
  seen = [];
  pending = [];
});
afterEach(() => {
  target.remove();
  vi.unstubAllGlobals();
});

describe("deliverShellDrop", () => {
  it("hands an element that takes drops the files, read in order, at the drop point", async () => {
    watch(true);
    const { delivered, read } = await deliver(drop([{ name: "a.png", size: 7 }, { name: "b c.gif", size: 7 }]));
    expect(delivered).toBe(true);
    expect(document.elementFromPoint).toHaveBeenCalledWith(40, 30);
    expect(seen.map((s) => s.type)).toEqual(["dragenter", "dragover", "drop"]);
    expect(read.mock.calls).toEqual([
      ["d1", 0],
      ["d1", 1],
    ]);
    expect(seen[2]).toMatchObject({
      x: 40,
      files: [
        { name: "a.png", text: "bytes 0" },
        { name: "b c.gif", text: "bytes 1" },
      ],
    });
    // What the element saw before the drop had the names but no bytes.
    expect(seen[1].files).toEqual([
      { name: "a.png", text: "" },
      { name: "b c.gif", text: "" },
    ]);
  });

  it("reads nothing for an element that refuses the drop, and ends its drag", async () => {
    watch(false);
    const { delivered, read } = await deliver(drop([{ name: "a.png", size: 7 }]));
    expect(delivered).toBe(false);
    expect(seen.map((s) => s.type)).toEqual(["dragenter", "dragover", "dragleave"]);
    expect(read).not.toHaveBeenCalled();
  });

  it.each([
    ["in the library: that meme, nothing read", true, "m-own", []],
    ["gone from the library: its bytes", false, "", [{ name: "cat.gif", text: "bytes 0" }]],
  ])("a card of ours dropped back, %s", async (_n, known, memeId, files) => {
    watch(true);
    const own = meme({ id: "m-own" });
    const { read } = await deliver(drop([{ name: "cat.gif", size: 7, meme: "m-own" }]), (id) =>
      known && id === own.id ? own : undefined,
    );
    const last = seen[seen.length - 1];
    expect(last).toMatchObject({ type: "drop", meme: memeId, files });
    expect(read).toHaveBeenCalledTimes(known ? 0 : 1);
  });

  it("reports a file that can't be read and drops nothing", async () => {
    watch(true);
    const onError = vi.fn();
    const delivered = await deliverShellDrop(drop([{ name: "a.png", size: 7 }]), {
      findMeme: () => undefined,
      read: async () => {
        throw "Couldn't read a.png: No such file or directory";
      },
      onError,
      doc: document,
    });
    expect(delivered).toBe(false);
    expect(onError).toHaveBeenCalledWith("Couldn't read a.png: No such file or directory");
    expect(seen.map((s) => s.type)).toEqual(["dragenter", "dragover", "dragleave"]);
  });
});
