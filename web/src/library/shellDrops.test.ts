import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { meme } from "../test/bridge";
import type { ShellDrop } from "../bridge/shell";
import { heldDropOf, HELD_DROP_TYPE, MEME_DRAG_TYPE } from "../bridge/ingest";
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
  files: number;
  held: string;
  meme: string;
}

let target: HTMLElement;
let seen: Seen[];

function watch(accept: boolean) {
  for (const type of ["dragenter", "dragover", "dragleave", "drop"]) {
    target.addEventListener(type, (e) => {
      const dt = (e as unknown as FakeDragEvent).dataTransfer!;
      if (accept) e.preventDefault();
      seen.push({
        type,
        x: (e as MouseEvent).clientX,
        files: dt.files.length,
        held: dt.getData(HELD_DROP_TYPE),
        meme: dt.getData(MEME_DRAG_TYPE),
      });
    });
  }
}

const drop = (files: ShellDrop["files"]): ShellDrop => ({ id: "d1", x: 40, y: 30, files });

function deliver(d: ShellDrop, findMeme = (_id: string) => undefined as ReturnType<typeof meme> | undefined) {
  return deliverShellDrop(d, { findMeme, doc: document });
}

beforeEach(() => {
  vi.stubGlobal("DataTransfer", FakeDataTransfer);
  vi.stubGlobal("DragEvent", FakeDragEvent);
  target = document.createElement("div");
  document.body.append(target);
  document.elementFromPoint = vi.fn(() => target);
  seen = [];
});
afterEach(() => {
  target.remove();
  vi.unstubAllGlobals();
});

describe("deliverShellDrop", () => {
  it("hands an element that takes drops the drop's id and files, without their bytes, at the drop point", () => {
    watch(true);
    const files = [
      { name: "a.png", size: 7 },
      { name: "b c.mp4", size: 199229440 },
    ];
    expect(deliver(drop(files))).toBe(true);
    expect(document.elementFromPoint).toHaveBeenCalledWith(40, 30);
    expect(seen.map((s) => s.type)).toEqual(["dragenter", "dragover", "drop"]);
    for (const s of seen) {
      expect(s).toMatchObject({ x: 40, files: 0, meme: "" });
      expect(heldDropOf({ files: [], getData: () => s.held })).toEqual({ id: "d1", files, folders: 0 });
    }
  });

  it("hands over a drop of folders alone, so the drag ends and the element says why", () => {
    watch(true);
    expect(deliver({ id: "", x: 40, y: 30, files: [], folders: 2 })).toBe(true);
    expect(seen.map((s) => s.type)).toEqual(["dragenter", "dragover", "drop"]);
    expect(heldDropOf({ files: [], getData: () => seen[2].held })).toEqual({ id: "", files: [], folders: 2 });
  });

  it("ends the drag of an element that refuses the drop", () => {
    watch(false);
    expect(deliver(drop([{ name: "a.png", size: 7 }]))).toBe(false);
    expect(seen.map((s) => s.type)).toEqual(["dragenter", "dragover", "dragleave"]);
  });

  it.each([
    ["in the library: that meme", true, "m-own", ""],
    ["gone from the library: the held file", false, "", "d1"],
  ])("a card of ours dropped back, %s", (_n, known, memeId, heldId) => {
    watch(true);
    const own = meme({ id: "m-own" });
    deliver(drop([{ name: "cat.gif", size: 7, meme: "m-own" }]), (id) => (known && id === own.id ? own : undefined));
    const last = seen[seen.length - 1];
    expect(last).toMatchObject({ type: "drop", meme: memeId });
    expect(heldDropOf({ files: [], getData: () => last.held })?.id ?? "").toBe(heldId);
  });
});
