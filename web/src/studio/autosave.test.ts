import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AUTOSAVE_DELAY, ProjectStore } from "./autosave";
import type { StudioDoc } from "./model/document";
import { newStudioDoc, textLayer } from "./model/make";

function setup(saveDelays: number[]) {
  let current: StudioDoc = newStudioDoc(100, 100);
  current = { ...current, layers: [textLayer(current, "plain", "one")] };
  const stored: string[] = [];
  const started: string[] = [];
  let call = 0;
  const store = new ProjectStore({
    current: () => current,
    thumbnail: async () => "data:image/webp;base64,AA",
    storable: async (d) => d,
    save: (_id, name) => {
      started.push(name);
      const delay = saveDelays[call++] ?? 0;
      return new Promise((resolve) => setTimeout(() => resolve(stored.push(name)), delay));
    },
    onSaved: vi.fn(),
    onFailed: vi.fn(),
  });
  return {
    store,
    stored,
    started,
    edit: (name: string) => {
      current = { ...current, name };
      store.schedule();
    },
  };
}

describe("autosave", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("two edits 1.3 s apart leave the later document stored, however slow the first reply", async () => {
    const s = setup([5000, 10]);
    s.edit("first");
    await vi.advanceTimersByTimeAsync(1300);
    s.edit("second");
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY + 100);
    // The second store waits for the first to answer.
    expect(s.started).toEqual(["first"]);
    await vi.advanceTimersByTimeAsync(6000);
    expect(s.stored).toEqual(["first", "second"]);
  });

  it("stores 1.2 s after the last of quick edits, once", async () => {
    const s = setup([]);
    s.edit("a");
    await vi.advanceTimersByTimeAsync(800);
    s.edit("b");
    await vi.advanceTimersByTimeAsync(1100);
    expect(s.started).toEqual([]);
    await vi.advanceTimersByTimeAsync(200);
    expect(s.started).toEqual(["b"]);
  });

  it("asks for one follow-up store however many requests wait, and it takes the latest document", async () => {
    const s = setup([1000, 10, 10]);
    s.edit("a");
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY);
    s.edit("b");
    void s.store.store();
    s.edit("c");
    void s.store.store();
    s.store.cancel();
    await vi.advanceTimersByTimeAsync(3000);
    expect(s.started).toEqual(["a", "c"]);
  });

  it("stores nothing for a document without layers", async () => {
    const save = vi.fn();
    const store = new ProjectStore({
      current: () => newStudioDoc(10, 10),
      thumbnail: async () => null,
      storable: async (d) => d,
      save,
      onSaved: vi.fn(),
      onFailed: vi.fn(),
    });
    expect(await store.store()).toBe(false);
    expect(save).not.toHaveBeenCalled();
  });

  it("stores without a thumbnail when that fails", async () => {
    const save = vi.fn(async () => null);
    let doc = newStudioDoc(10, 10);
    doc = { ...doc, layers: [textLayer(doc, "plain", "x")] };
    const store = new ProjectStore({
      current: () => doc,
      thumbnail: async () => Promise.reject(new Error("no")),
      storable: async (d) => d,
      save,
      onSaved: vi.fn(),
      onFailed: vi.fn(),
    });
    expect(await store.store()).toBe(true);
    expect(save).toHaveBeenCalledWith(doc.id, doc.name, JSON.stringify(doc), null);
  });
});
