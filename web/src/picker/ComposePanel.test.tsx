import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { currentNotices } from "../ui/kit";
import { fakeBridge, meme } from "../test/bridge";
import { ComposePanel } from "./ComposePanel";

const renderMeme = vi.hoisted(() => vi.fn());
vi.mock("../render/meme", () => ({ renderMeme }));

afterEach(() => {
  vi.unstubAllGlobals();
  renderMeme.mockReset();
});

const template = JSON.stringify({
  version: 1,
  caption: null,
  layers: [
    { id: "top", style: "classic", hint: "Top text" },
    { id: "bottom", style: "classic", hint: "Bottom text" },
  ],
});

function panel(mode: "picker" | "main", initialWords: string | null = null) {
  const m = meme({ title: "Drake", slug: "drake", template, tags: ["reaction"] });
  const bridge = fakeBridge({
    render_path: () => "/tmp/quiplocker/yes no.png",
    "plugin:drag|start_drag": () => null,
    ingest_bytes: () => meme(),
    copy_render: () => null,
    drop_render: () => "pasted",
  });
  const onDone = vi.fn();
  render(<ComposePanel meme={m} mode={mode} binderId={mode === "main" ? "b1" : null} initialWords={initialWords} onDone={onDone} />);
  return { m, bridge, onDone };
}

const field = (hint: string) => screen.getByPlaceholderText(hint) as HTMLInputElement;

describe("ComposePanel", () => {
  it("prepares the drag file on hover, drags at once on press, and keeps without a second render", async () => {
    renderMeme.mockResolvedValue({ blob: new Blob([new Uint8Array([1, 2, 3])]), animated: false, ext: "png" });
    const { m, bridge, onDone } = panel("picker", "yes|no");
    expect([field("Top text").value, field("Bottom text").value]).toEqual(["yes", "no"]);
    const drag = screen.getByText("Drag").closest("button")!;
    fireEvent.pointerEnter(drag);
    await waitFor(() => expect(bridge.named("render_path")).toHaveLength(1));
    expect(bridge.named("render_path")[0].headers["x-name"]).toBe("yes%20no");
    fireEvent.pointerDown(drag, { button: 0 });
    await waitFor(() => expect(bridge.named("plugin:drag|start_drag")).toHaveLength(1));
    expect(bridge.named("plugin:drag|start_drag")[0].args).toEqual({
      item: ["/tmp/quiplocker/yes no.png"],
      image: "/tmp/quiplocker/yes no.png",
      mode: "copy",
    });
    expect(bridge.named("render_path")).toHaveLength(1);
    await waitFor(() => expect(drag.disabled).toBe(false));
    fireEvent.click(screen.getByText("Keep"));
    await waitFor(() => expect(onDone).toHaveBeenCalled());
    expect(renderMeme).toHaveBeenCalledTimes(1);
    const kept = bridge.named("ingest_bytes")[0].headers;
    expect([kept["x-title"], kept["x-parent"], kept["x-tags"], kept["x-binder"]]).toEqual([
      encodeURIComponent("yes — no"),
      m.id,
      "reaction",
      undefined,
    ]);
    expect(currentNotices().map((n) => n.text)).toContain("Kept in your binder");
  });

  it("Enter moves to an empty later blank, then copies in main mode; every action waits for words", async () => {
    renderMeme.mockResolvedValue({ blob: new Blob([new Uint8Array([1])]), animated: true, ext: "gif" });
    const { bridge, onDone } = panel("main");
    expect(screen.getByText("Copy").closest("button")!.disabled).toBe(true);
    fireEvent.keyDown(field("Top text"), { key: "Enter" });
    expect(renderMeme).not.toHaveBeenCalled();
    fireEvent.change(field("Top text"), { target: { value: "up" } });
    fireEvent.keyDown(field("Top text"), { key: "Enter" });
    expect(document.activeElement).toBe(field("Bottom text"));
    fireEvent.change(field("Bottom text"), { target: { value: "down" } });
    await act(async () => {
      fireEvent.keyDown(field("Top text"), { key: "Enter" });
    });
    await waitFor(() => expect(onDone).toHaveBeenCalled());
    const sent = bridge.named("copy_render")[0].headers;
    expect(sent["x-name"]).toBe("up%20down");
    expect(currentNotices().map((n) => n.text)).toContain("Copied — paste it anywhere (animation intact)");
  });

  it("a failed render shows its text and keeps the words", async () => {
    renderMeme.mockRejectedValue("Couldn't load that picture.");
    const { bridge, onDone } = panel("picker", "a|b");
    await act(async () => {
      fireEvent.keyDown(field("Top text"), { key: "Enter", shiftKey: true });
    });
    await waitFor(() => expect(currentNotices().map((n) => n.text)).toContain("Couldn't load that picture."));
    expect(onDone).not.toHaveBeenCalled();
    expect(bridge.named("drop_render")).toHaveLength(0);
    expect(field("Top text").value).toBe("a");
  });
});
