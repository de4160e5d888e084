import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { binder, boot, fakeBridge, meme, type Handler } from "../test/bridge";
import type { Bootstrap } from "../bridge/types";
import { windowOf } from "../entry";
import { MainWindow } from "./MainWindow";

afterEach(() => vi.unstubAllGlobals());

function library(b: Bootstrap, extra: Record<string, Handler> = {}) {
  const state = { b };
  const bridge = fakeBridge({
    bootstrap: () => state.b,
    set_setting: (c) => {
      const { key, value } = c.args as { key: string; value: unknown };
      state.b = { ...state.b, settings: { ...state.b.settings, [key]: value } };
      return null;
    },
    ...extra,
  });
  render(<StrictMode><MainWindow /></StrictMode>);
  return bridge;
}

const cards = () => Array.from(document.querySelectorAll<HTMLElement>(".card")).map((c) => c.dataset.id);

describe("main window", () => {
  it("draws nothing until bootstrap answers, then the grid and the welcome", async () => {
    const a = meme({ title: "drake yes" });
    const b = meme({ title: "cat" });
    const bridge = library(boot({ memes: [a, b], settings: { displayName: "Sam" } }));
    expect(document.querySelector(".app")).toBeNull();
    await screen.findByText("Welcome to Quiplocker");
    expect(cards()).toEqual([a.id, b.id]);
    const name = screen.getByPlaceholderText("Your name") as HTMLInputElement;
    expect(name.value).toBe("Sam");
    fireEvent.change(name, { target: { value: "  Ada " } });
    fireEvent.click(screen.getByText("Let’s go"));
    await waitFor(() => expect(screen.queryByText("Welcome to Quiplocker")).toBeNull());
    expect(bridge.named("set_setting").map((c) => c.args)).toEqual([
      { key: "displayName", value: "Ada" },
      { key: "onboarded", value: true },
    ]);
  });

  it("narrows the grid as the query changes, and Escape clears query then selection", async () => {
    const a = meme({ title: "drake yes" });
    const b = meme({ title: "cat" });
    library(boot({ memes: [a, b], settings: { onboarded: true } }));
    await waitFor(() => expect(cards()).toHaveLength(2));
    // Two blanks before "try": queried by the exact attribute.
    const search = document.querySelector<HTMLInputElement>('input[placeholder="Search names, tags, people…  try #monday gif"]')!;
    fireEvent.change(search, { target: { value: "drake" } });
    expect(cards()).toEqual([a.id]);
    fireEvent.change(search, { target: { value: "zzz" } });
    expect(screen.getByText("Nothing called “zzz”")).toBeTruthy();
    fireEvent.change(search, { target: { value: "   " } });
    expect(cards()).toHaveLength(2);

    fireEvent.click(document.querySelector(`[data-id="${b.id}"]`)!);
    expect(document.querySelector(".detail")).not.toBeNull();
    fireEvent.change(search, { target: { value: "cat" } });
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect((search as HTMLInputElement).value).toBe("");
    expect(document.querySelector(".detail")).not.toBeNull();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(document.querySelector(".detail")).toBeNull();
  });

  it("shows the empty library with the trigger and shortcut", async () => {
    library(boot({ settings: { onboarded: true, triggerPrefix: "/m" } }));
    const heading = await screen.findByText("Your binder is empty");
    expect(heading.nextElementSibling!.textContent).toBe(
      "Drop memes or links here, paste with Ctrl V, or add from Reddit, X, Giphy and anywhere else. " +
        "Then type /m or press Ctrl + Shift + Space in any app to drop one in.",
    );
  });

  it("renames and tags from the detail panel", async () => {
    const a = meme({ title: "old" });
    const bridge = library(boot({ memes: [a], settings: { onboarded: true } }), {
      update_meme: () => a,
    });
    await waitFor(() => expect(cards()).toHaveLength(1));
    fireEvent.click(document.querySelector(`[data-id="${a.id}"]`)!);
    const title = screen.getByPlaceholderText("Give it a name");
    fireEvent.change(title, { target: { value: "new name" } });
    fireEvent.blur(title);
    const tags = screen.getByPlaceholderText("Add tags — reaction, monday, cat…");
    fireEvent.change(tags, { target: { value: "Cat" } });
    fireEvent.keyDown(tags, { key: "Enter" });
    await waitFor(() => expect(bridge.named("update_meme")).toHaveLength(2));
    expect(bridge.named("update_meme").map((c) => c.args)).toEqual([
      { id: a.id, patch: { title: "new name", slug: "new name" } },
      { id: a.id, patch: { tags: ["cat"] } },
    ]);
  });

  it("saves files dropped on a rail binder into it", async () => {
    const r = binder({ name: "Reactions", count: 0 });
    const saved = [meme(), meme(), meme()];
    let i = 0;
    const bridge = library(boot({ binders: [r], settings: { onboarded: true } }), {
      ingest_bytes: () => saved[i++],
    });
    const item = (await screen.findByText("Reactions")).closest("button")!;
    const files = ["a", "b", "c"].map((x) => new File([x], `${x}.png`));
    const dataTransfer = { files, types: ["Files"], getData: () => "" };
    fireEvent.dragOver(item, { dataTransfer });
    expect(item.className).toContain("drop-target");
    fireEvent.drop(item, { dataTransfer });
    await screen.findByText("Saved 3 memes to Reactions");
    expect(bridge.named("ingest_bytes").map((c) => c.headers["x-binder"])).toEqual([r.id, r.id, r.id]);
  });

  it("saves every file of a drop when one can't be read, and says so", async () => {
    const [a, c] = [meme(), meme()];
    const bridge = library(boot({ memes: [], settings: { onboarded: true } }), {
      ingest_bytes: (call) => {
        if (call.headers["x-name"] === "b.txt") throw "That isn't an image, GIF or video Quiplocker can read.";
        return call.headers["x-name"] === "a.png" ? a : c;
      },
    });
    await screen.findByText("Your binder is empty");
    const files = [new File(["a"], "a.png"), new File(["b"], "b.txt"), new File(["c"], "c.png")];
    fireEvent.drop(document.querySelector("main")!, { dataTransfer: { files, types: ["Files"], getData: () => "" } });
    const notice = await screen.findByText("Saved 2 memes — 1 couldn't be read.");
    expect(notice.closest(".toast")!.className).toContain("error");
    expect(bridge.named("ingest_bytes").map((x) => x.headers["x-name"])).toEqual(["a.png", "b.txt", "c.png"]);
  });

  it("saves every pasted file when one can't be read, without asking the clipboard", async () => {
    const bridge = library(boot({ settings: { onboarded: true } }), {
      ingest_bytes: (call) => {
        if (call.headers["x-name"] === "b.png") throw "That isn't an image, GIF or video Quiplocker can read.";
        return meme();
      },
      ingest_clipboard: () => [meme()],
    });
    await screen.findByText("Your binder is empty");
    const e = new Event("paste", { bubbles: true, cancelable: true });
    const files = [new File(["a"], "a.png"), new File(["b"], "b.png")];
    Object.assign(e, { clipboardData: { files, types: ["Files"], getData: () => "" } });
    act(() => void document.body.dispatchEvent(e));
    await screen.findByText("Saved to your binder — 1 couldn't be read.");
    expect(bridge.named("ingest_bytes")).toHaveLength(2);
    expect(bridge.named("ingest_clipboard")).toHaveLength(0);
  });

  it.each([
    ["every file", 3, "Saved 3 memes"],
    ["all but one", 2, "Saved 2 memes — 1 couldn't be read."],
  ])("says what became of the files chosen in Add memes: %s saved", async (_n, count, text) => {
    const paths = ["/p/a.png", "/p/b.txt", "/p/c.png"];
    const bridge = library(boot({ settings: { onboarded: true } }), {
      "plugin:dialog|open": () => paths,
      ingest_paths: () => Array.from({ length: count }, () => meme()),
    });
    fireEvent.click(await screen.findByText("Add"));
    fireEvent.click(screen.getByText("Choose files"));
    await screen.findByText(text);
    expect(bridge.named("ingest_paths").map((c) => c.args)).toEqual([{ paths, binderId: null }]);
    expect(screen.queryByText("Add memes")).toBeNull();
  });

  it("keeps the drop overlay and the binder mark while a drag moves between elements", async () => {
    const r = binder({ name: "Reactions", count: 0 });
    library(boot({ binders: [r], settings: { onboarded: true } }));
    const item = (await screen.findByText("Reactions")).closest("button")!;
    const name = screen.getByText("Reactions");
    const dataTransfer = { files: [], types: ["Files"], getData: () => "" };
    const shown = () => ({
      overlay: document.querySelector(".dropzone-overlay")?.textContent ?? null,
      marked: document.querySelector(".drop-target")?.textContent?.includes("Reactions") ?? false,
    });
    const main = document.querySelector("main")!;
    fireEvent.dragEnter(main, { dataTransfer });
    fireEvent.dragOver(main, { dataTransfer });
    // Into the binder's name: the engine's order, with no related target.
    fireEvent.dragEnter(name, { dataTransfer });
    fireEvent.dragLeave(main, { dataTransfer });
    expect(shown()).toEqual({ overlay: "Drop to save", marked: true });
    // From the name to the binder's own box: still over the binder.
    fireEvent.dragEnter(item, { dataTransfer });
    fireEvent.dragLeave(name, { dataTransfer });
    expect(shown()).toEqual({ overlay: "Drop to save", marked: true });
    // Out of the window.
    fireEvent.dragOver(item, { dataTransfer });
    fireEvent.dragLeave(item, { dataTransfer });
    expect(shown()).toEqual({ overlay: null, marked: false });
  });

  it("saves a pasted picture, falling back to the clipboard command", async () => {
    const m = meme();
    const bridge = library(boot({ settings: { onboarded: true } }), {
      ingest_bytes: () => m,
      ingest_clipboard: () => {
        throw "The clipboard is empty.";
      },
    });
    await screen.findByText("Your binder is empty");
    const paste = (data: object) => {
      const e = new Event("paste", { bubbles: true, cancelable: true });
      Object.assign(e, { clipboardData: data });
      act(() => void document.body.dispatchEvent(e));
    };
    paste({ files: [new File(["x"], "image.png")], types: ["Files"], getData: () => "" });
    await screen.findByText("Saved to your binder");
    expect(bridge.named("ingest_bytes")[0].headers["x-name"]).toBe("image.png");
    paste({ files: [], types: ["text/plain"], getData: (t: string) => (t === "text/plain" ? "hello" : "") });
    await screen.findByText("Drop a picture, GIF, video or a link to one.");
    expect(bridge.named("ingest_clipboard")).toHaveLength(1);
  });

  it("hands a paste that carries no data to the clipboard command", async () => {
    const m = meme();
    let answer: () => unknown = () => [m];
    const bridge = library(boot({ settings: { onboarded: true } }), { ingest_clipboard: () => answer() });
    await screen.findByText("Your binder is empty");
    const pasteNothing = () => {
      const e = new Event("paste", { bubbles: true, cancelable: true });
      Object.assign(e, { clipboardData: { files: [], types: [], getData: () => "" } });
      act(() => void document.body.dispatchEvent(e));
      return e;
    };
    expect(pasteNothing().defaultPrevented).toBe(true);
    await screen.findByText("Saved to your binder");
    expect(bridge.named("ingest_clipboard").map((c) => c.args)).toEqual([{ binderId: null }]);
    answer = () => {
      throw "The clipboard is empty.";
    };
    pasteNothing();
    await screen.findByText("The clipboard is empty.");
    expect(bridge.named("ingest_bytes")).toHaveLength(0);
  });

  it("tells that a pasted sentence with a link in it is no link, whether the engine lists its types or not", async () => {
    const bridge = library(boot({ settings: { onboarded: true } }), {
      ingest_clipboard: () => {
        throw "The clipboard has text, not a meme or a link to one.";
      },
    });
    await screen.findByText("Your binder is empty");
    const sentence = "look at this https://i.test/x.png lol";
    for (const [n, types] of [[1, []], [2, ["text/plain", "text/uri-list"]]] as const) {
      const e = new Event("paste", { bubbles: true, cancelable: true });
      const getData = (t: string) => (t === "text/plain" || t === "text/uri-list" ? sentence : "");
      Object.assign(e, { clipboardData: { files: [], types, getData } });
      act(() => void document.body.dispatchEvent(e));
      await waitFor(() => expect(screen.getAllByText("Drop a picture, GIF, video or a link to one.")).toHaveLength(n));
    }
    expect(bridge.named("ingest_url")).toHaveLength(0);
    expect(bridge.named("ingest_clipboard")).toHaveLength(2);
  });
});

describe("main window settings", () => {
  it("opens the settings from the rail and on \"navigate\", and Escape closes them", async () => {
    library(boot({ settings: { onboarded: true } }), { "plugin:autostart|is_enabled": () => true });
    fireEvent.click(await screen.findByTitle("Settings"));
    expect(screen.getByRole("dialog").querySelector("h2")!.textContent).toBe("Settings");
    await waitFor(() =>
      expect(screen.getByRole("switch", { name: "Start at login" }).getAttribute("aria-checked")).toBe("true"),
    );
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => window.__quiplocker_event!("navigate", "settings"));
    expect(screen.getByRole("dialog")).toBeTruthy();
  });
});

describe("entry", () => {
  it.each([
    ["?window=picker", "picker"],
    ["", "main"],
    ["?window=main", "main"],
    ["?window=Picker", "main"],
  ])("%j is the %s window", (search, which) => expect(windowOf(search)).toBe(which));
});
