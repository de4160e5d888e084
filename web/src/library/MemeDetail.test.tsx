import { act, fireEvent, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Binder, Meme } from "../bridge/types";
import { binder, fakeBridge, meme, type Call } from "../test/bridge";
import { MemeDetail } from "./MemeDetail";
import { shownSize } from "./MemeFacts";

afterEach(() => vi.unstubAllGlobals());

/** A back end that answers each call only when the test says so, with what
 *  `answer` makes of its arguments (nothing by default). */
function lateBackend(failing: string[] = [], answer: (args: unknown) => unknown = () => null) {
  const waiting: Array<() => void> = [];
  const late = (name: string) => (call: Call) =>
    new Promise((resolve, reject) =>
      waiting.push(() => (failing.includes(name) ? reject("Nope.") : resolve(answer(call.args)))),
    );
  const bridge = fakeBridge({ update_meme: late("update_meme"), set_membership: late("set_membership") });
  const answerAll = async () => {
    await act(async () => {
      while (waiting.length > 0) waiting.shift()!();
      await new Promise((r) => setTimeout(r, 0));
    });
  };
  return { bridge, answerAll, pending: () => waiting.length };
}

function panel(m: Meme, binders: Binder[]) {
  const view = (x: Meme) => (
    <StrictMode>
      <MemeDetail
        meme={x}
        binders={binders}
        me={null}
        allTags={[]}
        onClose={() => {}}
        onCopy={() => {}}
        onCompose={() => {}}
        onStudio={() => {}}
        onSticker={() => {}}
        onRemix={() => {}}
      />
    </StrictMode>
  );
  const r = render(view(m));
  return { reload: (x: Meme) => r.rerender(view(x)) };
}

const chips = () => Array.from(document.querySelectorAll(".tags-editor .chip")).map((c) => c.textContent);
const box = (name: string) => screen.getByText(name).closest("label")!.querySelector("input")!;
const flush = () => act(async () => new Promise((r) => setTimeout(r, 0)));

describe("MemeDetail with a back end that answers late", () => {
  it("keeps both of two tag commits made before the first answer", async () => {
    const m = meme({ tags: ["x"] });
    const { bridge, answerAll } = lateBackend();
    const { reload } = panel(m, []);
    const input = screen.getByPlaceholderText("Add tag");
    fireEvent.change(input, { target: { value: "Monday Mood" } });
    fireEvent.keyDown(input, { key: "," });
    fireEvent.change(input, { target: { value: " #Cat" } });
    fireEvent.keyDown(input, { key: "Enter" });
    await flush();
    expect(chips()).toEqual(["#x", "#monday-mood", "#cat"]);
    expect(bridge.named("update_meme").map((c) => c.args)).toEqual([
      { id: m.id, patch: { tags: ["x", "monday-mood"] } },
      { id: m.id, patch: { tags: ["x", "monday-mood", "cat"] } },
    ]);
    // A reload that read the library between the two answers, then the
    // answers, then that stale copy once more: the latest edit stays.
    reload({ ...m, tags: ["x", "monday-mood"] });
    await answerAll();
    reload({ ...m, tags: ["x", "monday-mood"] });
    expect(chips()).toEqual(["#x", "#monday-mood", "#cat"]);
    fireEvent.keyDown(input, { key: "Backspace" });
    await flush();
    expect(bridge.named("update_meme").at(-1)!.args).toEqual({ id: m.id, patch: { tags: ["x", "monday-mood"] } });
  });

  it("files the meme into a binder clicked right after a tag, and a stale reload changes neither", async () => {
    const m = meme();
    const b = binder({ name: "Reactions" });
    const { bridge, answerAll } = lateBackend();
    const { reload } = panel(m, [b]);
    const input = screen.getByPlaceholderText("Add tags — reaction, monday, cat…");
    fireEvent.change(input, { target: { value: "cat" } });
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.click(box("Reactions"));
    await flush();
    expect(chips()).toEqual(["#cat"]);
    expect(box("Reactions").checked).toBe(true);
    expect(bridge.named("set_membership").map((c) => c.args)).toEqual([
      { binderId: b.id, memeId: m.id, member: true },
    ]);
    reload({ ...m });
    await answerAll();
    reload({ ...m });
    expect(chips()).toEqual(["#cat"]);
    expect(box("Reactions").checked).toBe(true);
    // The library catches up; afterwards a change made elsewhere shows.
    reload({ ...m, tags: ["cat"], binders: [b.id] });
    reload({ ...m, tags: ["cat", "dog"], binders: [] });
    expect(chips()).toEqual(["#cat", "#dog"]);
    expect(box("Reactions").checked).toBe(false);
  });

  it("shows the library's boxes again when a membership change fails", async () => {
    const m = meme();
    const b = binder({ name: "Reactions" });
    const { answerAll } = lateBackend(["set_membership"]);
    panel(m, [b]);
    fireEvent.click(box("Reactions"));
    await flush();
    expect(box("Reactions").checked).toBe(true);
    await answerAll();
    expect(box("Reactions").checked).toBe(false);
  });

  // The back end's slugs keep any script's letters; each answer here is the
  // one its slug rule gives for the title.
  it.each([
    ["Bright idea", "bright-idea"],
    ["Ça va, café", "ça-va-café"],
    ["Οδός 42", "οδός-42"],
  ])("renames a meme without a slug to %s and keeps the name and the back end's slug until the library has them", async (name, made) => {
    const m = meme();
    const answer = (args: unknown) => {
      const { patch } = args as { patch: { title?: string; slug?: string } };
      return { ...m, ...patch, slug: patch.slug === undefined ? m.slug : made };
    };
    const { bridge, answerAll } = lateBackend([], answer);
    const { reload } = panel(m, []);
    const title = screen.getByPlaceholderText("Give it a name") as HTMLInputElement;
    const slug = screen.getByPlaceholderText("name-to-type") as HTMLInputElement;
    fireEvent.focus(title);
    fireEvent.change(title, { target: { value: name } });
    fireEvent.blur(title);
    fireEvent.click(document.querySelector('button[title="Favourite"]')!);
    await flush();
    expect(bridge.named("update_meme").map((c) => c.args)).toEqual([
      { id: m.id, patch: { title: name, slug: name } },
      { id: m.id, patch: { favorite: true } },
    ]);
    expect(document.querySelector('button[title="Unfavourite"]')).not.toBeNull();
    await answerAll();
    expect(slug.value).toBe(made);
    reload({ ...m });
    expect(title.value).toBe(name);
    expect(slug.value).toBe(made);
    expect(document.querySelector('button[title="Unfavourite"]')).not.toBeNull();
    reload({ ...m, title: name, slug: made, favorite: true });
    expect(slug.value).toBe(made);
  });

  it("a slug typed while the rename is unanswered is not replaced by the back end's", async () => {
    const m = meme();
    const { answerAll } = lateBackend([], (args) => ({ ...m, slug: "bright-idea", ...(args as { patch: object }).patch }));
    panel(m, []);
    const title = screen.getByPlaceholderText("Give it a name") as HTMLInputElement;
    const slug = screen.getByPlaceholderText("name-to-type") as HTMLInputElement;
    fireEvent.focus(title);
    fireEvent.change(title, { target: { value: "Bright idea" } });
    fireEvent.blur(title);
    fireEvent.focus(slug);
    fireEvent.change(slug, { target: { value: "mine" } });
    fireEvent.blur(slug);
    await answerAll();
    expect(slug.value).toBe("mine");
  });
});

describe("the Size fact", () => {
  const sizeText = () => {
    const dt = [...document.querySelectorAll(".facts dt")].find((d) => d.textContent === "Size");
    return dt ? dt.nextElementSibling!.textContent : null;
  };

  it.each([
    ["the stored size", { width: 640, height: 480 }, { width: 10, height: 10 }, { width: 640, height: 480 }],
    ["none stored: the media's own once loaded", { width: null, height: null }, { width: 1080, height: 1920 }, { width: 1080, height: 1920 }],
    ["none stored and not loaded", { width: null, height: null }, null, null],
    ["none stored, a width of 0", { width: 0, height: 0 }, { width: 0, height: 0 }, null],
  ])("%s", (_n, stored, loaded, shown) => {
    const m = meme({ ...stored, path: "/m/a.avif" });
    expect(shownSize(m, loaded && { path: "/m/a.avif", ...loaded })).toEqual(shown);
    // Another file's size is not this one's.
    if (!stored.width) expect(shownSize(m, loaded && { path: "/m/b.avif", ...loaded })).toBeNull();
  });

  it("shows a video's size once the video has it, though that comes after its metadata, and stores nothing", async () => {
    const m = meme({ kind: "video", mime: "video/mp4", ext: "mp4", width: null, height: null, bytes: 2048, path: "/m/v.mp4" });
    const bridge = fakeBridge({ "plugin:media|stream_base": () => "http://127.0.0.1:9/t" });
    panel(m, []);
    const video = await vi.waitFor(() => {
      const v = document.querySelector<HTMLVideoElement>(".preview video");
      if (!v) throw new Error("no video yet");
      return v;
    });
    expect(sizeText()).toBeNull();
    // As the engine may: the metadata first with no size, then the size and
    // the first frame with no event at all.
    const state = { readyState: 1, videoWidth: 0, videoHeight: 0 };
    for (const key of Object.keys(state) as (keyof typeof state)[]) Object.defineProperty(video, key, { get: () => state[key] });
    fireEvent.loadedMetadata(video);
    expect(sizeText()).toBeNull();
    Object.assign(state, { readyState: 2, videoWidth: 1080, videoHeight: 1920 });
    await vi.waitFor(() => expect(sizeText()).toBe("1080×1920 · 2 KB"));
    expect(bridge.named("update_meme")).toHaveLength(0);
  });

  it("shows a still's size once its picture has loaded", async () => {
    const m = meme({ kind: "image", mime: "image/avif", ext: "avif", width: null, height: null, bytes: 2048 });
    fakeBridge({});
    panel(m, []);
    const img = document.querySelector<HTMLImageElement>(".preview img")!;
    Object.defineProperties(img, { naturalWidth: { value: 300 }, naturalHeight: { value: 200 } });
    await act(async () => {
      fireEvent.load(img);
    });
    expect(sizeText()).toBe("300×200 · 2 KB");
  });
});
