import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answerQuitRequests, deliverEvent, QUIT_REQUESTED } from "../bridge/shell";
import { fakeBridge } from "../test/bridge";
import {
  AUTOSAVE_DELAY,
  closeProjectStore,
  forgetProject,
  keptProject,
  keptProjects,
  openProjectStore,
  ProjectStore,
  projectStore,
  takeBackKept,
  QUIT_THUMB_WAIT,
  RETRY_FIRST,
  RETRY_MOST,
  THUMB_WAIT,
} from "./autosave";
import type { StoreDeps } from "./autosave";
import type { StudioDoc } from "./model/document";
import { newStudioDoc, textLayer } from "./model/make";
import { parseStudioDoc } from "./model/read";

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

const withText = (words: string): StudioDoc => {
  const d = newStudioDoc(100, 100);
  return { ...d, layers: [textLayer(d, "plain", words)] };
};

const FULL = "database or disk is full";

// A store whose saves fail with `failures`, in turn, then succeed.
function failing(failures: string[], over: Partial<StoreDeps> = {}) {
  let doc = withText("one");
  const attempts: number[] = [];
  const deps: StoreDeps = {
    current: () => doc,
    thumbnail: async () => "data:image/webp;base64,AA",
    storable: async (d) => d,
    save: vi.fn(async () => {
      attempts.push(Date.now());
      const failure = failures.shift();
      if (failure) throw new Error(failure);
      return null;
    }),
    onSaved: vi.fn(),
    onFailed: vi.fn(),
    ...over,
  };
  return {
    deps,
    store: new ProjectStore(deps),
    attempts,
    edit: (words: string) => (doc = withText(words)),
    get doc() {
      return doc;
    },
  };
}

describe("a store that fails", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("is tried again by itself, waiting longer each time, until it succeeds, with no edit", async () => {
    const s = failing([FULL, FULL, FULL, FULL]);
    const t0 = Date.now();
    s.store.schedule();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY + 60_000);
    expect(s.attempts.map((t) => t - t0)).toEqual([
      AUTOSAVE_DELAY,
      AUTOSAVE_DELAY + RETRY_FIRST,
      AUTOSAVE_DELAY + 3 * RETRY_FIRST,
      AUTOSAVE_DELAY + 3 * RETRY_FIRST + RETRY_MOST,
      AUTOSAVE_DELAY + 3 * RETRY_FIRST + 2 * RETRY_MOST,
    ]);
    expect(vi.mocked(s.deps.onFailed).mock.calls.map(([, again]) => again)).toEqual([false, true, true, true]);
    expect(s.deps.onSaved).toHaveBeenCalledOnce();
    expect(s.store.unsaved).toBe(false);
    // Stored: nothing more is tried.
    await vi.advanceTimersByTimeAsync(60_000);
    expect(s.attempts).toHaveLength(5);
  });

  it("after an edit stores 1.2 s after it, and starts its back-off again only once it fails", async () => {
    const s = failing([FULL, FULL]);
    await s.store.store();
    await vi.advanceTimersByTimeAsync(500);
    s.edit("two");
    s.store.schedule();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY);
    expect(s.attempts).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(2 * RETRY_FIRST);
    expect(s.attempts).toHaveLength(3);
    expect(JSON.parse(vi.mocked(s.deps.save).mock.calls[2][2]).layers[0].text).toBe("two");
  });

  it("stops trying once its project is gone", async () => {
    const s = failing([FULL, FULL, FULL]);
    await s.store.store();
    await s.store.stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(s.attempts).toHaveLength(1);
  });
});

describe("the order of a store", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("on quitting stores the document first, though its thumbnail never comes", async () => {
    const s = failing([], { thumbnail: () => new Promise(() => {}) });
    const quit = s.store.storeForQuit();
    await vi.advanceTimersByTimeAsync(0);
    expect(vi.mocked(s.deps.save).mock.calls).toEqual([[s.doc.id, s.doc.name, JSON.stringify(s.doc), null]]);
    await vi.advanceTimersByTimeAsync(QUIT_THUMB_WAIT);
    expect(await quit).toBe(true);
    expect(s.deps.save).toHaveBeenCalledOnce();
  });

  it("on quitting stores the thumbnail too when it comes at once, after the document", async () => {
    const s = failing([]);
    expect(await s.store.storeForQuit()).toBe(true);
    expect(vi.mocked(s.deps.save).mock.calls.map((c) => c[3])).toEqual([null, "data:image/webp;base64,AA"]);
  });

  it("a store waiting for its thumbnail stores without it as soon as the program quits", async () => {
    let thumbnailAsked = 0;
    const s = failing([], { thumbnail: () => (thumbnailAsked++, new Promise(() => {})) });
    void s.store.store();
    await vi.advanceTimersByTimeAsync(100);
    expect(s.deps.save).not.toHaveBeenCalled();
    const quit = s.store.storeForQuit();
    await vi.advanceTimersByTimeAsync(0);
    expect(s.deps.save).toHaveBeenCalledOnce();
    expect(await quit).toBe(true);
    expect(vi.mocked(s.deps.save).mock.calls.map((c) => c[3])).toEqual([null]);
  });

  it("stores without a thumbnail that is late, and asks for it again when the same document is stored again", async () => {
    const late = failing([], { thumbnail: () => new Promise(() => {}) });
    void late.store.store();
    await vi.advanceTimersByTimeAsync(THUMB_WAIT);
    expect(vi.mocked(late.deps.save).mock.calls.map((c) => c[3])).toEqual([null]);
    late.deps.thumbnail = async () => "data:image/webp;base64,BB";
    expect(await late.store.store()).toBe(true);
    expect(await late.store.store()).toBe(true);
    expect(vi.mocked(late.deps.save).mock.calls.map((c) => c[3])).toEqual([null, "data:image/webp;base64,BB"]);
  });

  it("writes what this version cannot read back as it was", async () => {
    const stored = parseStudioDoc(
      JSON.stringify({
        ...withText("kept"),
        id: "p1",
        future: { a: 1 },
        layers: [{ id: "x", kind: "sticker-3d", depth: 4 }, withText("kept").layers[0]],
      }),
    )!;
    const s = failing([], { current: () => ({ ...stored, name: "Renamed" }) });
    await s.store.store();
    const written = JSON.parse(vi.mocked(s.deps.save).mock.calls[0][2]);
    expect(written.name).toBe("Renamed");
    expect(written.future).toEqual({ a: 1 });
    expect(written.layers[0]).toEqual({ id: "x", kind: "sticker-3d", depth: 4 });
    expect(written.layers[1].text).toBe("kept");
  });
});

describe("work left unsaved on leaving the editor", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const notices = () => ({ kept: vi.fn(), failed: vi.fn(), stored: vi.fn() });

  it("is kept, offered again, stored once it can be, and then let go", async () => {
    const s = failing([FULL, FULL]);
    const store = projectStore(s.doc.id, s.deps);
    openProjectStore(s.doc.id, store, s.deps);
    const told = notices();
    closeProjectStore(s.doc.id, store, told);
    await vi.advanceTimersByTimeAsync(0);
    expect(told.kept).toHaveBeenCalledOnce();
    expect(keptProjects()).toEqual([s.doc]);
    expect(keptProject(s.doc.id)).toBe(s.doc);
    // Opened again, the editor gets the same store, which goes on trying with its document.
    expect(projectStore(s.doc.id, s.deps)).toBe(store);
    await vi.advanceTimersByTimeAsync(RETRY_FIRST + 2 * RETRY_FIRST);
    expect(told.stored).toHaveBeenCalledWith(s.doc);
    expect(keptProjects()).toEqual([]);
    expect(projectStore(s.doc.id, s.deps)).not.toBe(store);
  });

  it("a store still queued on leaving is joined by the editor opened next, so the newer document lands last", async () => {
    const d1 = withText("D1");
    const d3 = { ...withText("D3"), id: d1.id };
    const written: string[] = [];
    const deps = (doc: StudioDoc, thumbnail: StoreDeps["thumbnail"]): StoreDeps => ({
      current: () => doc,
      thumbnail,
      storable: async (d) => d,
      save: async (_id, _name, text) => {
        written.push((JSON.parse(text) as StudioDoc).layers.map((l) => (l.kind === "text" ? l.text : "")).join());
      },
      onSaved: vi.fn(),
      onFailed: vi.fn(),
    });
    // The first editor's thumbnail never comes (a video still being read).
    const first = deps(d1, () => new Promise<string>(() => {}));
    const store = projectStore(d1.id, first);
    openProjectStore(d1.id, store, first);
    void store.store();
    // Left while that store waits for its thumbnail: one more store queues behind it.
    closeProjectStore(d1.id, store, notices());
    await vi.advanceTimersByTimeAsync(THUMB_WAIT);
    expect(written).toEqual(["D1"]);
    // Opened again and edited before the queued store has ended.
    const second = deps(d3, async () => "data:image/webp;base64,AA");
    const again = projectStore(d1.id, second);
    openProjectStore(d1.id, again, second);
    void again.store();
    await vi.advanceTimersByTimeAsync(3 * THUMB_WAIT);
    expect(written.at(-1)).toBe("D3");
    closeProjectStore(d1.id, again, notices());
    await vi.advanceTimersByTimeAsync(3 * THUMB_WAIT);
    expect(written.at(-1)).toBe("D3");
    expect(keptProjects()).toEqual([]);
  });

  it("is stored when the program quits, and forgotten with its project", async () => {
    const bridge = fakeBridge({ "plugin:event|listen": () => 1, "plugin:event|emit": () => null });
    const stop = answerQuitRequests();
    const s = failing([FULL]);
    const store = projectStore(s.doc.id, s.deps);
    openProjectStore(s.doc.id, store, s.deps);
    closeProjectStore(s.doc.id, store, notices());
    await vi.advanceTimersByTimeAsync(0);
    deliverEvent(QUIT_REQUESTED, null);
    await vi.advanceTimersByTimeAsync(0);
    // The failed store on leaving, then the quit's: the document, then its thumbnail.
    expect(vi.mocked(s.deps.save).mock.calls.map((c) => c[3])).toEqual([
      "data:image/webp;base64,AA",
      null,
      "data:image/webp;base64,AA",
    ]);
    await vi.waitFor(() => expect(bridge.named("plugin:event|emit")).toHaveLength(1));
    stop();

    const again = failing([FULL, FULL]);
    const other = projectStore(again.doc.id, again.deps);
    openProjectStore(again.doc.id, other, again.deps);
    closeProjectStore(again.doc.id, other, notices());
    await vi.advanceTimersByTimeAsync(0);
    await forgetProject(again.doc.id);
    expect(keptProjects()).toEqual([]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(again.attempts).toHaveLength(1);
  });
});

describe("work handed to the shell", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const notices = () => ({ kept: vi.fn(), failed: vi.fn(), stored: vi.fn() });
  const handed = (bridge: ReturnType<typeof fakeBridge>) =>
    bridge.named("plugin:studio|keep").map((c) =>
      (c.args?.work as { id: string; name: string; doc: string }[]).map((w) => ({
        id: w.id,
        name: w.name,
        words: (JSON.parse(w.doc) as StudioDoc).layers.map((l) => (l.kind === "text" ? l.text : l.kind)),
      })),
    );

  it("is what a failed store left, the latest of it, until it is stored; a quit is answered after it", async () => {
    const order: string[] = [];
    const bridge = fakeBridge({
      "plugin:event|listen": () => 1,
      "plugin:event|emit": () => void order.push("ready"),
      "plugin:studio|keep": () => void order.push("keep"),
    });
    const stop = answerQuitRequests();
    const s = failing([FULL, FULL, FULL]);
    const store = projectStore(s.doc.id, s.deps);
    openProjectStore(s.doc.id, store, s.deps);
    await store.store();
    await vi.advanceTimersByTimeAsync(0);
    const id = s.doc.id;
    expect(handed(bridge).at(-1)).toEqual([{ id, name: s.doc.name, words: ["one"] }]);
    // Edited in the open editor, and quit while the disk is still full: the shell has the
    // edit before the page says it is ready.
    s.edit("two");
    order.length = 0;
    deliverEvent(QUIT_REQUESTED, null);
    await vi.waitFor(() => expect(order).toContain("ready"));
    expect(order).toEqual(["keep", "ready"]);
    expect(handed(bridge).at(-1)).toEqual([{ id: s.doc.id, name: s.doc.name, words: ["two"] }]);
    stop();
    // Stored once there is room: nothing is left to keep.
    await vi.advanceTimersByTimeAsync(RETRY_MOST * 2);
    expect(handed(bridge).at(-1)).toEqual([]);
    closeProjectStore(id, store, notices());
    await vi.advanceTimersByTimeAsync(0);
    await forgetProject(id);
  });

  it("is taken back by the page after, kept and offered as left unsaved, and stored once it can be", async () => {
    const doc = withText("kept by the shell");
    let full = true;
    const saved: string[] = [];
    const bridge = fakeBridge({
      "plugin:studio|kept": () => [{ id: doc.id, name: doc.name, doc: JSON.stringify(doc) }, { id: "x", doc: 7 }],
      "plugin:studio|keep": () => null,
    });
    const told = notices();
    const taken = await takeBackKept(
      parseStudioDoc,
      {
        thumbnail: async () => null,
        storable: async (d) => d,
        save: async (_id, _name, text) => {
          if (full) throw new Error(FULL);
          saved.push(text);
        },
      },
      told,
    );
    expect(taken.map((d) => d.id)).toEqual([doc.id]);
    await vi.advanceTimersByTimeAsync(0);
    expect(keptProjects().map((d) => d.id)).toEqual([doc.id]);
    expect(keptProject(doc.id)?.layers).toEqual(doc.layers);
    // Still waiting for room: the shell keeps it.
    expect(handed(bridge).at(-1)?.map((w) => w.words)).toEqual([["kept by the shell"]]);
    full = false;
    await vi.advanceTimersByTimeAsync(RETRY_MOST * 2);
    expect(saved).toHaveLength(1);
    expect(JSON.parse(saved[0]).layers[0].text).toBe("kept by the shell");
    expect(told.stored).toHaveBeenCalledOnce();
    expect(keptProjects()).toEqual([]);
    expect(handed(bridge).at(-1)).toEqual([]);
  });
});
