import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { boot, fakeBridge } from "../test/bridge";
import { deliverEvent } from "../app/shell";
import { NO_SERVER_TEXT } from "../sync/client";
import { LibraryWindow } from "./LibraryWindow";

afterEach(() => vi.unstubAllGlobals());

function open(settings: Record<string, unknown> = {}) {
  const bridge = fakeBridge({ bootstrap: () => boot({ settings: { onboarded: true, ...settings } }), set_setting: () => null });
  render(<LibraryWindow />);
  return bridge;
}

describe("library window sharing", () => {
  it("a join link opens the join dialog with its code as it came", async () => {
    open({ syncUrl: "https://s.example" });
    await screen.findByText("Local only");
    act(() => deliverEvent("join-binder", "abcde-23456"));
    const field = (await screen.findByPlaceholderText("ABCDE-23456")) as HTMLInputElement;
    expect(field.value).toBe("abcde-23456");
    expect(screen.getByText("Join a shared binder")).toBeTruthy();
  });

  it("without a sync server the share and join dialogs say so and nothing leaves the program", async () => {
    const bridge = open();
    fireEvent.click(await screen.findByText("Share a binder"));
    expect(screen.getByText("New shared binder")).toBeTruthy();
    expect(screen.getByText(NO_SERVER_TEXT)).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Office" } });
    expect(screen.getByRole("button", { name: "Create and share" })).toHaveProperty("disabled", true);
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(screen.getAllByText("Join with a code").find((e) => e.closest(".nav-item"))!);
    expect(screen.getByText(NO_SERVER_TEXT)).toBeTruthy();
    expect(bridge.calls.every((c) => c.name !== "upsert_binder")).toBe(true);
    const fetches = (globalThis.fetch as unknown as { mock: { calls: [string][] } }).mock.calls.map(([u]) => String(u));
    expect(fetches.every((u) => u.startsWith("ipc://"))).toBe(true);
  });
});
