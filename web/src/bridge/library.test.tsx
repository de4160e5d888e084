import { act, render } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { boot, fakeBridge, meme } from "../test/bridge";
import { applyTheme, useLibrary, useSavedTheme, type LibraryState } from "./library";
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

  it.each([
    ["a refused", "The system keyring is not available, so the sync identity can't be stored safely.", undefined],
    ["a stored", null, { id: "me", token: "t" }],
  ])("shows %s identity only once the back end has answered", async (_what, refusal, shown) => {
    let answer!: () => void;
    const answered = new Promise<void>((r) => (answer = r));
    fakeBridge({
      bootstrap: () => boot(),
      set_setting: async () => {
        await answered;
        if (refusal) throw refusal;
        return null;
      },
    });
    render(<Probe />);
    await flush();
    let error: unknown;
    let done = false;
    const write = state.setSetting("identity", { id: "me", token: "t" }).then(
      () => void (done = true),
      (e) => void (error = e),
    );
    await flush();
    expect(state.settings.identity).toBeUndefined();
    answer();
    await act(() => write);
    expect(state.settings.identity).toEqual(shown);
    expect(error ?? null).toBe(refusal);
    expect(done).toBe(!refusal);
  });
});

describe("a hidden window", () => {
  const setVisibility = (state: DocumentVisibilityState) => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
    document.dispatchEvent(new Event("visibilitychange"));
  };
  afterEach(() => {
    delete (document as { visibilityState?: unknown }).visibilityState;
  });

  it("reloads a second after the last event, or at once when it is shown", async () => {
    const bridge = fakeBridge({ bootstrap: () => boot() });
    render(<Probe />);
    await flush();
    setVisibility("hidden");
    deliverEvent("library-changed", null);
    await flush(999);
    expect(bridge.named("bootstrap")).toHaveLength(1);
    await flush(1);
    expect(bridge.named("bootstrap")).toHaveLength(2);

    deliverEvent("library-changed", null);
    await flush(300);
    setVisibility("visible");
    await flush();
    expect(bridge.named("bootstrap")).toHaveLength(3);
    await flush(2000);
    expect(bridge.named("bootstrap")).toHaveLength(3);
    // Shown with nothing pending: no reload.
    setVisibility("hidden");
    setVisibility("visible");
    await flush(100);
    expect(bridge.named("bootstrap")).toHaveLength(3);
  });
});

describe("a reload that arrives in pieces", () => {
  it("replaces the state with the whole reply once it has come", async () => {
    const older = boot({ memes: [meme()], settings: { onboarded: true } });
    const newer = boot({ memes: Array.from({ length: 3000 }, () => meme({ title: "ça va 😂 ça va" })), settings: { onboarded: true } });
    const bytes = new TextEncoder().encode(JSON.stringify(newer));
    let control!: ReadableStreamDefaultController<Uint8Array>;
    let call = 0;
    vi.stubGlobal(
      "fetch",
      vi.fn(async (input: RequestInfo | URL) => {
        if (!String(input).endsWith("/bootstrap")) return new Response("null");
        if (call++ === 0) return new Response(JSON.stringify(older));
        return new Response(new ReadableStream<Uint8Array>({ start: (c) => void (control = c) }));
      }),
    );
    render(<Probe />);
    await flush();
    deliverEvent("library-changed", null);
    await flush(60);
    // Most of it; the cut may fall inside a letter of several bytes.
    control.enqueue(bytes.slice(0, 1_000_001));
    await flush();
    expect(state.data).toEqual(older);
    control.enqueue(bytes.slice(1_000_001));
    control.close();
    await flush();
    expect(state.data).toEqual(newer);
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

describe("useSavedTheme", () => {
  function Theme({ loaded, theme }: { loaded: boolean; theme: unknown }) {
    useSavedTheme(loaded, theme);
    return null;
  }

  it("keeps the theme the page started with until the settings are in", () => {
    vi.stubGlobal("matchMedia", () => ({ matches: false }));
    document.documentElement.setAttribute("data-theme", "dark");
    const view = render(<StrictMode><Theme loaded={false} theme={undefined} /></StrictMode>);
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    view.rerender(<StrictMode><Theme loaded theme="light" /></StrictMode>);
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    view.rerender(<StrictMode><Theme loaded theme="dark" /></StrictMode>);
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
  });
});
