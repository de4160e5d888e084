import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { currentNotices } from "../ui/kit";
import { parseTemplate } from "../render/template";
import { fakeBridge, meme } from "../test/bridge";
import { TemplateEditor } from "./TemplateEditor";

afterEach(() => vi.unstubAllGlobals());

const pressed = () =>
  [...document.querySelectorAll<HTMLButtonElement>(".blank")].map((b) => [b.textContent, b.getAttribute("aria-pressed")]);

describe("TemplateEditor", () => {
  it("a picture starts from top and bottom with the top selected, and saves what was placed", async () => {
    const m = meme({ kind: "image" });
    const bridge = fakeBridge({ update_meme: (c) => ({ ...m, template: (c.args!.patch as { template: string }).template }) });
    const onClose = vi.fn();
    render(<TemplateEditor meme={m} onClose={onClose} />);
    screen.getByText("Make a template");
    expect(pressed()).toEqual([
      ["1Top textClassic", "true"],
      ["2Bottom textClassic", "false"],
    ]);
    fireEvent.click(screen.getByText("+ Impact text"));
    fireEvent.click(screen.getByText("+ Bubble"));
    fireEvent.change(screen.getByPlaceholderText("e.g. Top text"), { target: { value: "Says what" } });
    fireEvent.click(screen.getByText("Save template"));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    const saved = parseTemplate((bridge.named("update_meme")[0].args!.patch as { template: string }).template)!;
    expect(saved.layers.map((s) => [s.style, s.hint, s.y])).toEqual([
      ["classic", "Top text", 0.025],
      ["classic", "Bottom text", 0.975],
      ["classic", "Top text", 0.025],
      ["bubble", "Says what", 0.2],
    ]);
    expect(currentNotices().map((n) => n.text)).toContain("Saved as a template — add words any time");
  });

  it("a sticker starts from one sticker caption", () => {
    fakeBridge({});
    render(<TemplateEditor meme={meme({ kind: "sticker" })} onClose={() => {}} />);
    expect(pressed()).toEqual([["1CaptionSticker caption", "true"]]);
  });

  it("with nothing to fill in, nothing is saved", async () => {
    const bridge = fakeBridge({});
    render(<TemplateEditor meme={meme({ kind: "sticker" })} onClose={() => {}} />);
    fireEvent.click(screen.getByText("Remove this text"));
    screen.getByText("Click text on the picture to change it, or add a place for words above.");
    fireEvent.click(screen.getByText("Save template"));
    expect(currentNotices().map((n) => n.text)).toContain("Add at least one place for words first.");
    expect(bridge.named("update_meme")).toHaveLength(0);
  });

  it("an unreadable stored template starts from the default; stopping sends null", async () => {
    const m = meme({ kind: "image", template: "{not json" });
    const bridge = fakeBridge({ update_meme: () => ({ ...m, template: null }) });
    const onClose = vi.fn();
    render(<TemplateEditor meme={m} onClose={onClose} />);
    screen.getByText("Edit template");
    expect(pressed()).toHaveLength(2);
    fireEvent.click(screen.getByText("Stop being a template"));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(bridge.named("update_meme")[0].args).toEqual({ id: m.id, patch: { template: null } });
  });
});
