import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { fakeBridge, meme } from "../test/bridge";
import { LibraryPanel, libraryPanelList } from "./LibraryPanel";
import { MEME_DRAG_TYPE } from "../bridge/ingest";

describe("libraryPanelList", () => {
  const memes = Array.from({ length: 300 }, (_, i) => meme({ title: `cat ${i}` }));
  it.each([
    ["an empty search shows the newest 120 in their own order", "", 120, memes[0]],
    ["a blank search as well", "   ", 120, memes[0]],
    ["a search shows at most 120 results", "cat", 120, undefined],
    ["a search for one title", "cat 299", 1, memes[299]],
  ])("%s", (_n, query, length, first) => {
    const list = libraryPanelList(memes, query);
    expect(list).toHaveLength(length);
    if (first) expect(list[0]).toBe(first);
  });
});

describe("LibraryPanel", () => {
  it("shows a frame of a video that has no thumbnail yet, never the video file as a picture", async () => {
    fakeBridge({ "plugin:media|stream_base": () => "http://127.0.0.1:9/stream" });
    const video = meme({ title: "clip", kind: "video", mime: "video/mp4", path: "/media/clip.mp4", thumb: null });
    const { container } = render(<LibraryPanel memes={[video]} onPick={() => {}} picking={false} />);
    const tile = container.querySelector(".library-item")!;
    await waitFor(() => expect(tile.querySelector("video")).not.toBeNull());
    expect(tile.querySelector("video")!.getAttribute("src")).toMatch(/clip\.mp4#t=0\.1$/);
    expect(tile.querySelector("img")).toBeNull();
  });

  it("adds exactly the tile clicked, also far down a full panel, and drags its id", () => {
    const memes = Array.from({ length: 40 }, (_, i) => meme({ title: `Tile ${i}`, kind: i === 18 ? "gif" : "image" }));
    const onPick = vi.fn();
    const { container } = render(<LibraryPanel memes={memes} onPick={onPick} picking={false} />);
    const tiles = container.querySelectorAll<HTMLButtonElement>(".library-item");
    expect(tiles).toHaveLength(40);
    fireEvent.click(tiles[18]);
    expect(onPick.mock.calls).toEqual([[memes[18]]]);
    expect(tiles[18].title).toBe("Tile 18 — click to add, or drag onto the page");
    expect(tiles[18].querySelector(".kind-badge")?.textContent).toBe("GIF");
    const setData = vi.fn();
    const dataTransfer = { setData, effectAllowed: "all" };
    fireEvent.dragStart(tiles[30], { dataTransfer });
    expect(setData).toHaveBeenCalledWith(MEME_DRAG_TYPE, memes[30].id);
    expect(dataTransfer.effectAllowed).toBe("copy");
  });

  it.each([
    ["nothing matches", [meme({ title: "dog" })], "zzz", "Nothing matches."],
    ["an empty library", [], "zzz", "Your binder is empty — add some memes first."],
  ])("says so when %s", (_n, memes, query, hint) => {
    render(<LibraryPanel memes={memes} onPick={() => {}} picking={false} />);
    fireEvent.change(screen.getByPlaceholderText("Search memes"), { target: { value: query } });
    expect(screen.getByText(hint)).toBeTruthy();
  });
});
