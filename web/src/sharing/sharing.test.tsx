import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { binder } from "../test/bridge";
import { fakeLibrary, fakeServer, fakeSettings, json, on } from "../test/syncFakes";
import { SyncClient } from "../sync/client";
import { NO_SERVER_TEXT } from "../sync/protocol";
import { startSyncTriggers } from "../sync/triggers";
import { BinderDialog } from "./BinderDialog";
import { codeReady, inviteText, joinLink, memberLine } from "./invite";
import { JoinDialog } from "./JoinDialog";
import { ShareDialog } from "./ShareDialog";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function client(syncUrl = "https://s.example") {
  const s = fakeSettings({ syncUrl });
  const server = fakeServer([
    on("POST", "/v1/register", () => json({ id: "me", name: "Me", token: "t" })),
    on("POST", "/v1/join", () => json({ id: "joined", name: "Cats", emoji: "🐸", ownerId: "o", inviteCode: "X", members: [] })),
    on("GET", "/v1/binders", () => json([])),
  ]);
  const lib = fakeLibrary();
  return { sync: new SyncClient(s.read, s.save, { backend: lib.backend, fetch: server.fetch, defaultUrl: "" }), server, lib };
}

describe("invites", () => {
  it("writes the invite text in two lines with the join link", () => {
    const text = inviteText("Cats", "ABCDE-23456");
    expect(text.split("\n")).toEqual([
      "Join my Quiplocker binder “Cats”: open Quiplocker → Join a binder → ABCDE-23456",
      "(or click quiplocker://join/ABCDE-23456)",
    ]);
    expect(joinLink("a b/c")).toBe("quiplocker://join/a b/c");
  });

  it.each([
    ["ABCDE-2345", false],
    ["ABCDE-23456", true],
    ["abcde23456", true],
    ["----------", false],
  ])("code %s is ready: %s", (code, ready) => expect(codeReady(code)).toBe(ready));

  it.each([
    ["member", 1, "Member · 1 meme"],
    ["member", 0, "Member · 0 memes"],
    ["owner", 7, "Owner · 7 memes"],
  ])("member line %s %i", (role, n, text) => expect(memberLine(role, n)).toBe(text));
});

describe("join dialog", () => {
  it("upper-cases what is typed and enables Join at ten letters or digits", () => {
    const { sync } = client();
    render(<JoinDialog sync={sync} onClose={() => {}} onJoined={() => {}} />);
    const input = screen.getByPlaceholderText("ABCDE-23456") as HTMLInputElement;
    fireEvent.change(input, { target: { value: "abcde-2345" } });
    expect(input.value).toBe("ABCDE-2345");
    expect(screen.getByRole("button", { name: "Join" })).toHaveProperty("disabled", true);
    fireEvent.change(input, { target: { value: "ABCDE-23456" } });
    expect(screen.getByRole("button", { name: "Join" })).toHaveProperty("disabled", false);
  });

  it("sends a code from a link as it came, and reports the joined binder", async () => {
    const { sync, server } = client();
    const joined = vi.fn();
    const closed = vi.fn();
    render(<JoinDialog sync={sync} code="abcde-23456" onClose={closed} onJoined={joined} />);
    expect((screen.getByPlaceholderText("ABCDE-23456") as HTMLInputElement).value).toBe("abcde-23456");
    fireEvent.keyDown(screen.getByPlaceholderText("ABCDE-23456"), { key: "Enter" });
    await waitFor(() => expect(joined).toHaveBeenCalledWith("joined"));
    expect(closed).toHaveBeenCalled();
    expect(server.sent.find((r) => r.path === "/v1/join")!.body).toEqual({ code: "abcde-23456" });
    await sync.settled();
  });

  it("says a sync server is needed when none is set, and sends nothing", () => {
    const { sync, server } = client("");
    render(<JoinDialog sync={sync} code="ABCDE-23456" onClose={() => {}} onJoined={() => {}} />);
    expect(screen.getByText(NO_SERVER_TEXT)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Join" })).toHaveProperty("disabled", true);
    expect(server.sent).toEqual([]);
  });

  it("keeps the dialog open with the server's text on failure", async () => {
    const { sync, server } = client();
    server.routes.unshift(on("POST", "/v1/join", () => json({ error: "That code isn't right." }, 404)));
    render(<JoinDialog sync={sync} code="ABCDE-00000" onClose={() => {}} onJoined={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Join" }));
    expect(await screen.findByText("That code isn't right.")).toBeTruthy();
  });
});

describe("binder dialog", () => {
  it.each([
    [false, "📒", "New binder", "Create"],
    [true, "😂", "New shared binder", "Create and share"],
  ])("a new binder opened shared=%s gets %s", (shared, emoji, title, action) => {
    const { sync } = client();
    render(<BinderDialog forSharing={shared} sync={sync} onClose={() => {}} onCreated={() => {}} />);
    expect(screen.getByText(title)).toBeTruthy();
    expect(screen.getByRole("button", { name: emoji }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: shared ? "Just me" : /Shared/ }));
    expect(screen.getByRole("button", { name: emoji }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByRole("button", { name: action === "Create" ? "Create and share" : "Create" })).toHaveProperty("disabled", true);
  });

  it("keeps the main button off for a blank name and saves a private binder trimmed", async () => {
    const upsert = vi.fn(async (_args: unknown) => null);
    const { fakeBridge } = await import("../test/bridge");
    fakeBridge({ upsert_binder: (c) => upsert(c.args) });
    const { sync } = client();
    const created = vi.fn();
    render(<BinderDialog sync={sync} onClose={() => {}} onCreated={created} />);
    const name = screen.getByPlaceholderText("Reactions, Cats, Work…");
    fireEvent.change(name, { target: { value: "   " } });
    expect(screen.getByRole("button", { name: "Create" })).toHaveProperty("disabled", true);
    fireEvent.change(name, { target: { value: "  Cats " } });
    fireEvent.keyDown(name, { key: "Enter" });
    await waitFor(() => expect(created).toHaveBeenCalled());
    expect(upsert.mock.calls[0]).toEqual([{ binder: { id: created.mock.calls[0][0], name: "Cats", emoji: "📒", shared: false } }]);
  });

  it("an existing shared binder is saved through the server and cannot be made private", async () => {
    const { sync, server } = client();
    server.routes.unshift(on("PATCH", "/v1/binders/s1", () => json({ id: "s1", name: "Dogs", emoji: "🐶" })));
    const b = binder({ id: "s1", name: "Cats", shared: true, ownerId: "me", emoji: "🐸" });
    render(<BinderDialog binder={b} sync={sync} onClose={() => {}} onCreated={() => {}} />);
    expect(screen.queryByText("Just me")).toBeNull();
    fireEvent.change(screen.getByDisplayValue("Cats"), { target: { value: "Dogs" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(server.sent.some((r) => r.method === "PATCH")).toBe(true));
    expect(server.sent.find((r) => r.method === "PATCH")!.body).toEqual({ name: "Dogs", emoji: "🐸" });
  });
});

describe("share dialog", () => {
  it("lists members with roles and offers Remove only to the owner for others", () => {
    const { sync } = client();
    const members = [
      { id: "me", name: "Ann", role: "owner", memes: 2 },
      { id: "b", name: "<b>Bo</b>", role: "member", memes: 1 },
    ];
    const b = binder({ name: "Cats", shared: true, ownerId: "me", inviteCode: "ABCDE-23456", members });
    render(<ShareDialog binder={b} sync={sync} me="me" onClose={() => {}} />);
    expect(screen.getByText("2 in this binder")).toBeTruthy();
    expect(screen.getByText("Owner · 2 memes")).toBeTruthy();
    expect(screen.getByText("Member · 1 meme")).toBeTruthy();
    expect(screen.getByText("<b>Bo</b>")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: "Remove" })).toHaveLength(1);
    expect(screen.getByText("ABCDE-23456").className).toBe("code-display");
    expect(screen.getByRole("button", { name: /Delete binder/ })).toBeTruthy();
  });

  it("a member sees Leave and no New code", () => {
    const { sync } = client();
    const b = binder({ shared: true, ownerId: "o", inviteCode: "K", members: [] });
    render(<ShareDialog binder={b} sync={sync} me="me" onClose={() => {}} />);
    expect(screen.getByRole("button", { name: /Leave binder/ })).toBeTruthy();
    expect(screen.queryByRole("button", { name: /New code/ })).toBeNull();
  });
});

describe("sync triggers", () => {
  it("kick at once, every 20 s, and 1.5 s after the last of a burst of changes", () => {
    vi.useFakeTimers();
    const kick = vi.fn();
    let fire: () => void = () => {};
    const stop = startSyncTriggers({ kick, retryHeldFor: () => 0 }, (_n, h) => {
      fire = h;
      return () => (fire = () => {});
    });
    expect(kick).toHaveBeenCalledTimes(1);
    for (let i = 0; i < 5; i++) {
      fire();
      act(() => void vi.advanceTimersByTime(500));
    }
    expect(kick).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1000);
    expect(kick).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(20000 - 3500);
    expect(kick).toHaveBeenCalledTimes(3);
    stop();
    fire();
    vi.advanceTimersByTime(60000);
    expect(kick).toHaveBeenCalledTimes(3);
  });
});
