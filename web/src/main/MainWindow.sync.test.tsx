import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { binder, boot, fakeBridge } from "../test/bridge";
import type { Binder } from "../bridge/types";
import { fakeServer, json, on } from "../test/syncFakes";
import { deliverEvent } from "../bridge/shell";
import { NO_SERVER_TEXT } from "../sync/protocol";
import { MainWindow } from "./MainWindow";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function open(settings: Record<string, unknown> = {}) {
  const bridge = fakeBridge({ bootstrap: () => boot({ settings: { onboarded: true, ...settings } }), set_setting: () => null });
  render(<MainWindow />);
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

describe("creating a shared binder", () => {
  it("opens the new binder and its invite as the binder dialog closes", async () => {
    const S = "https://s.example";
    const stored: Binder[] = [];
    const bridge = fakeBridge({
      bootstrap: () => boot({ binders: stored, settings: { onboarded: true, syncUrl: S } }),
      set_setting: () => null,
      // Storing a binder announces a change, as the back end does.
      upsert_binder: (c) => {
        const b = (c.args as { binder: Partial<Binder> & { id: string } }).binder;
        stored.push(binder({ ...b, cursor: 0, count: 0 }));
        setTimeout(() => deliverEvent("library-changed", null), 0);
        return null;
      },
      list_binders: () => stored,
    });
    const ipc = globalThis.fetch;
    const server = fakeServer([
      on("POST", "/v1/register", () => json({ id: "m1", name: "Ann", token: "tok-1" })),
      on("POST", "/v1/binders", () =>
        json({ id: "srv", name: "Office", emoji: "😂", ownerId: "m1", inviteCode: "ABCDE-23456", members: [] }),
      ),
      on("GET", "/v1/binders", () => json([])),
    ]);
    vi.stubGlobal("fetch", (input: RequestInfo | URL, init?: RequestInit) =>
      String(input).startsWith("ipc://") ? ipc(input, init) : server.fetch(String(input), init ?? {}),
    );
    render(<MainWindow />);
    fireEvent.click(await screen.findByText("Share a binder"));
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Office" } });
    fireEvent.click(screen.getByRole("button", { name: "Create and share" }));
    await waitFor(() => expect(screen.queryByText("New shared binder")).toBeNull());
    // In the same update, with no wait between them.
    expect(screen.getByRole("dialog").querySelector(".code-display")!.textContent).toBe("ABCDE-23456");
    await waitFor(() => expect(document.querySelector(".view-title h1")!.textContent).toBe("😂 Office"));
    expect(bridge.named("upsert_binder")).toHaveLength(1);
  });
});

describe("sharing without a keyring", () => {
  it("every Create and share fails at storing the identity, and nothing is shared or kept", async () => {
    const S = "https://s.example";
    const NO_KEYRING = "The system keyring is not available, so the sync identity can't be stored safely.";
    const bridge = fakeBridge({
      bootstrap: () => boot({ settings: { onboarded: true, syncUrl: S } }),
      set_setting: (c) => {
        if ((c.args as { key: string }).key === "identity") throw NO_KEYRING;
        return null;
      },
      list_binders: () => [],
    });
    const ipc = globalThis.fetch;
    let n = 0;
    const server = fakeServer([
      on("POST", "/v1/register", () => json({ id: `m${++n}`, name: "Someone", token: `tok-${n}` })),
      on("POST", "/v1/binders", () => json({ id: "srv", name: "Office", emoji: "😂", ownerId: "m1", inviteCode: "C", members: [] })),
    ]);
    vi.stubGlobal("fetch", (input: RequestInfo | URL, init?: RequestInit) =>
      String(input).startsWith("ipc://") ? ipc(input, init) : server.fetch(String(input), init ?? {}),
    );
    render(<MainWindow />);
    fireEvent.click(await screen.findByText("Share a binder"));
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Office" } });
    for (let click = 1; click <= 2; click++) {
      fireEvent.click(screen.getByRole("button", { name: "Create and share" }));
      await waitFor(() => expect(bridge.named("set_setting").filter((c) => (c.args as { key: string }).key === "identity")).toHaveLength(click));
      await screen.findByText(NO_KEYRING);
      await waitFor(() => expect(screen.getByRole("button", { name: "Create and share" })).toHaveProperty("disabled", false));
    }
    expect(server.paths()).toEqual(["POST /v1/register"]);
    expect(bridge.named("upsert_binder")).toHaveLength(0);
    expect(screen.getByText("Local only")).toBeTruthy();
  });
});

describe("an idle library with shared binders", () => {
  it("asks the server only every 20 s and reloads nothing", async () => {
    vi.useFakeTimers();
    const S = "https://s.example";
    const members = [{ id: "o", name: "Owen", role: "owner", memes: 1 }];
    const sb = (id: string) => ({ id, name: id, emoji: "🐸", ownerId: "o", inviteCode: "K", members });
    const binders = ["s1", "s2"].map((id) => binder({ ...sb(id), shared: true, cursor: 7 }));
    const settings = { onboarded: true, syncUrl: S, identity: { id: "me", name: "Ann", token: "t", server: S } };
    const bridge = fakeBridge({
      bootstrap: () => boot({ binders, settings }),
      list_binders: () => binders,
      sync_outbox: () => ({ additions: [], removals: [], dirty: [] }),
      // Storing a binder announces a change, as the back end does.
      upsert_binder: () => {
        setTimeout(() => deliverEvent("library-changed", null), 0);
        return null;
      },
      sync_apply: () => 0,
    });
    const ipc = globalThis.fetch;
    const server = fakeServer([
      on("GET", "/v1/binders", () => json([sb("s1"), sb("s2")])),
      on("GET", /changes$/, (r) => json({ binder: sb(r.path.split("/")[3]), memes: [], cursor: 7, more: false })),
    ]);
    vi.stubGlobal("fetch", (input: RequestInfo | URL, init?: RequestInit) =>
      String(input).startsWith("ipc://") ? ipc(input, init) : server.fetch(String(input), init ?? {}),
    );
    render(<MainWindow />);
    const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
    for (let i = 0; i < 5; i++) await advance(100);
    expect(screen.getByText("Shared binders in sync")).toBeTruthy();
    for (let i = 0; i < 600; i++) await advance(100);
    const lists = server.paths().filter((p) => p === "GET /v1/binders");
    expect(lists).toHaveLength(4);
    expect(server.sent).toHaveLength(12);
    expect(bridge.named("bootstrap")).toHaveLength(1);
    expect(bridge.named("upsert_binder")).toHaveLength(0);
    expect(bridge.named("sync_apply")).toHaveLength(0);
  });
});
