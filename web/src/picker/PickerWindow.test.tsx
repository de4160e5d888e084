import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FOCUS_LOST, deliverEvent } from "../bridge/shell";
import type { Bootstrap } from "../bridge/types";
import { boot, fakeBridge, meme, type Handler } from "../test/bridge";
import { PickerWindow } from "./PickerWindow";

afterEach(() => vi.unstubAllGlobals());

const template = JSON.stringify({
  version: 1,
  caption: null,
  layers: [
    { id: "top", style: "classic", hint: "Top text" },
    { id: "bottom", style: "classic", hint: "Bottom text" },
  ],
});

function picker(b: Bootstrap, extra: Record<string, Handler> = {}) {
  const bridge = fakeBridge({ bootstrap: () => b, "plugin:window|hide": () => null, ...extra });
  render(<PickerWindow />);
  return bridge;
}

const field = () => document.querySelector<HTMLInputElement>(".picker-head input")!;

describe("PickerWindow", () => {
  it("hides on focus loss unless compose is open or a drop is under way", async () => {
    const drake = meme({ title: "Drake", slug: "drake", template });
    const cat = meme({ title: "Cat" });
    let release: () => void = () => {};
    const bridge = picker(boot({ memes: [drake, cat] }), {
      drop_meme: () => new Promise<string>((r) => (release = () => r("pasted"))),
    });
    await waitFor(() => expect(document.querySelectorAll(".card")).toHaveLength(2));

    act(() => deliverEvent(FOCUS_LOST, null));
    await waitFor(() => expect(bridge.named("plugin:window|hide")).toHaveLength(1));

    fireEvent.change(field(), { target: { value: "cat" } });
    fireEvent.keyDown(field(), { key: "Enter" });
    await screen.findByText("Sending…");
    act(() => deliverEvent(FOCUS_LOST, null));
    act(() => release());
    await waitFor(() => expect(screen.queryByText("Sending…")).toBeNull());
    expect(bridge.named("plugin:window|hide")).toHaveLength(1);

    fireEvent.change(field(), { target: { value: "/drake yes|no" } });
    expect(document.querySelectorAll(".card")).toHaveLength(1);
    fireEvent.keyDown(field(), { key: "Tab" });
    const top = (await screen.findByPlaceholderText("Top text")) as HTMLInputElement;
    expect(top.value).toBe("yes");
    expect((screen.getByPlaceholderText("Bottom text") as HTMLInputElement).value).toBe("no");
    act(() => deliverEvent(FOCUS_LOST, null));
    expect(bridge.named("plugin:window|hide")).toHaveLength(1);

    act(() => deliverEvent("picker-open", null));
    await waitFor(() => expect(field().value).toBe(""));
  });

  it.each([
    ["from a blank", "drake", () => screen.getByPlaceholderText("Top text")],
    ["after a click on the preview", "drake", () => document.body],
    ["for a template without blanks", "plain", () => document.body],
  ])("Escape leaves the compose view %s", async (_, slug, target) => {
    const drake = meme({ title: "Drake", slug: "drake", template });
    const plain = meme({ title: "Stare", slug: "plain", template: JSON.stringify({ version: 1, caption: null, layers: [] }) });
    const bridge = picker(boot({ memes: [drake, plain] }));
    await waitFor(() => expect(document.querySelectorAll(".card")).toHaveLength(2));
    fireEvent.change(field(), { target: { value: `/${slug} words` } });
    fireEvent.keyDown(field(), { key: "Enter" });
    await waitFor(() => expect(document.querySelector(".picker-compose")).not.toBeNull());
    if (target() === document.body) {
      // A click on the preview leaves no element focused.
      fireEvent.mouseDown(document.querySelector(".compose-preview")!);
      (document.activeElement as HTMLElement | null)?.blur();
      expect(document.activeElement).toBe(document.body);
    }
    if (slug === "plain") expect(document.querySelectorAll(".compose-side input")).toHaveLength(0);
    const key = fireEvent.keyDown(target(), { key: "Escape" });
    expect(key).toBe(false); // the default action is prevented
    await waitFor(() => expect(document.activeElement).toBe(field()));
    expect(document.querySelector(".picker-compose")).toBeNull();
    expect(field().value).toBe(`/${slug} words`);
    // Leaving compose is not closing the picker.
    expect(bridge.named("dismiss_picker")).toHaveLength(0);
  });

  it("says why the grid is empty", async () => {
    picker(boot({ memes: [] }));
    expect(field().placeholder).toBe("Find a meme…  name, #tag, gif, or /template words");
    await screen.findByText("Your binder is empty — save some memes first.");
    screen.getByText("Open Quiplocker");
  });

  it("offers no button when only the query finds nothing", async () => {
    picker(boot({ memes: [meme({ title: "Cat" })] }));
    await waitFor(() => expect(document.querySelectorAll(".card")).toHaveLength(1));
    fireEvent.change(field(), { target: { value: "zebra" } });
    screen.getByText("Nothing matches.");
    expect(screen.queryByText("Open Quiplocker")).toBeNull();
  });
});
