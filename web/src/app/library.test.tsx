import { act, render } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { boot, fakeBridge, meme } from "../test/bridge";
import { applyTheme, useLibrary, withNewest, type LibraryState } from "./library";
import type { Bootstrap } from "./types";
import { deliverEvent } from "./shell";

let state: LibraryState;
function Probe() {
  state = useLibrary();
  return null;
}

async function flush(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("useLibrary", () => {
  it("reloads once, 60 ms after the last of a burst of events, under strict mode", async () => {
    const bridge = fakeBridge({ bootstrap: () => boot() });
    const view = render(<StrictMode><Probe /></StrictMode>);
    await flush();
    const before = bridge.named("bootstrap").length;
    for (let i = 0; i < 10; i++) {
      deliverEvent("library-changed", null);
      await flush(10);
    }
    // 10 ms after the tenth event: nothing yet.
    expect(bridge.named("bootstrap").length).toBe(before);
    await flush(49);
    expect(bridge.named("bootstrap").length).toBe(before);
    await flush(1);
    expect(bridge.named("bootstrap").length).toBe(before + 1);
    view.unmount();
    deliverEvent("library-changed", null);
    await flush(100);
    expect(bridge.named("bootstrap").length).toBe(before + 1);
  });

  it("retries a failing bootstrap 40 times, 100 ms apart", async () => {
    let fails = 40;
    fakeBridge({ bootstrap: () => { if (fails-- > 0) throw "locked"; return boot({ settings: { theme: "dark" } }); } });
    render(<Probe />);
    await flush(3900);
    expect(state.data).toBeNull();
    expect(state.settings).toEqual({});
    await flush(200);
    expect(state.data?.settings).toEqual({ theme: "dark" });
  });

  it("gives up after 41 attempts and shows nothing", async () => {
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = fakeBridge({ bootstrap: () => { throw "locked"; } });
    render(<Probe />);
    await flush(10000);
    expect(bridge.named("bootstrap")).toHaveLength(41);
    expect(state.data).toBeNull();
    expect(err).toHaveBeenCalled();
  });

  it("writes a setting locally at once and stores it; before the first reply only stores it", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const bridge = fakeBridge({
      bootstrap: async () => { await gate; return boot({ settings: { theme: "dark" } }); },
      set_setting: () => null,
    });
    render(<Probe />);
    await flush();
    await act(() => state.setSetting("theme", "dark"));
    expect(state.data).toBeNull();
    expect(bridge.named("set_setting")[0].args).toEqual({ key: "theme", value: "dark" });
    release();
    await flush();
    const settings = state.settings;
    await act(() => state.setSetting("gridSize", 200));
    expect(state.settings).toEqual({ theme: "dark", gridSize: 200 });
    expect(state.settings).not.toBe(settings);
  });

  it("rejects setSetting with the back end's error and keeps the local value", async () => {
    fakeBridge({ bootstrap: () => boot(), set_setting: () => { throw "Couldn't register x"; } });
    render(<Probe />);
    await flush();
    let error: unknown;
    await act(() => state.setSetting("shortcutPicker", "x").catch((e) => void (error = e)));
    expect(error).toBe("Couldn't register x");
    expect(state.settings.shortcutPicker).toBe("x");
  });
});

describe("a reload that is still arriving", () => {
  const older = Array.from({ length: 700 }, (_, i) => meme({ title: `meme ${i}`, tags: ["x"] }));
  const first = boot({ memes: older, settings: { onboarded: true } });
  const fresh = meme({ title: "just saved" });
  // The fresh meme, the old ones but one, the second newest retitled.
  const second = boot({
    memes: [fresh, older[0], { ...older[1], title: "renamed" }, ...older.slice(3)],
    settings: { onboarded: true },
  });

  // A bootstrap whose reply the test lets through in two parts.
  function streamedBridge() {
    const bytes = new TextEncoder().encode(JSON.stringify(second));
    let control!: ReadableStreamDefaultController<Uint8Array>;
    let call = 0;
    const fetchMock = vi.fn(async (input: RequestInfo | URL) => {
      const name = String(input).slice("ipc://localhost/".length);
      if (name !== "bootstrap") return new Response("null", { headers: { "Content-Type": "application/json" } });
      if (call++ === 0) return new Response(JSON.stringify(first), { headers: { "Content-Type": "application/json" } });
      if (call > 2) return new Response("locked", { status: 400 });
      const body = new ReadableStream<Uint8Array>({ start: (c) => void (control = c) });
      return new Response(body, { headers: { "Content-Type": "application/json" } });
    });
    vi.stubGlobal("fetch", fetchMock);
    return {
      head: () => control.enqueue(bytes.slice(0, 150_000)),
      rest: () => {
        control.enqueue(bytes.slice(150_000));
        control.close();
      },
      fail: () => control.error(new Error("cut off")),
    };
  }

  it("shows the newest memes before the rest has come, then the whole reply", async () => {
    const bridge = streamedBridge();
    render(<Probe />);
    await flush();
    expect(state.data).toEqual(first);
    deliverEvent("library-changed", null);
    await flush(60);
    bridge.head();
    await flush();
    const early = state.data!;
    expect(early.memes[0].id).toBe(fresh.id);
    expect(early.memes[2].title).toBe("renamed");
    // The gone meme is gone at once; the rest is the old list.
    expect(early.memes.map((m) => m.id)).toEqual(second.memes.map((m) => m.id));
    bridge.rest();
    await flush();
    expect(state.data).toEqual(second);
  });

  it("goes back to the last whole reply when the reload fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = streamedBridge();
    render(<Probe />);
    await flush();
    deliverEvent("library-changed", null);
    await flush(60);
    bridge.head();
    await flush();
    expect(state.data!.memes[0].id).toBe(fresh.id);
    bridge.fail();
    await flush(5000);
    expect(state.data).toEqual(first);
  });
});

describe("withNewest", () => {
  const [a, b, c, d] = [meme(), meme(), meme(), meme()];
  const prev: Bootstrap = boot({ memes: [a, b, c, d] });
  it.each([
    ["a new meme on top", [meme({ id: "n" }), a], ["n", a.id, b.id, c.id, d.id]],
    ["a meme gone among the newest", [a, c], [a.id, c.id, d.id]],
    ["only new memes", [meme({ id: "n" })], ["n", a.id, b.id, c.id, d.id]],
  ])("%s", (_name, newest, want) => {
    expect(withNewest(prev, newest as never).memes.map((m) => m.id)).toEqual(want);
  });
});

describe("applyTheme", () => {
  it.each([
    ["dark", false, "dark"],
    ["light", true, "light"],
    ["sepia", true, "light"],
    ["system", true, "dark"],
    ["system", false, "light"],
    [undefined, true, "dark"],
    ["", true, "dark"],
  ])("%j with a dark system %s gives %s", (theme, systemDark, expected) => {
    vi.stubGlobal("matchMedia", (q: string) => ({ matches: systemDark && q === "(prefers-color-scheme: dark)" }));
    applyTheme(theme);
    expect(document.documentElement.getAttribute("data-theme")).toBe(expected);
  });
});
