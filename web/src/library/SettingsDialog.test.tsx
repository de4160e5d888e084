import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { currentNotices } from "../ui/kit";
import type { Settings, SyncIdentity } from "../bridge/types";
import type { UpdaterState, UpdaterView } from "../bridge/updater";
import { fakeBridge, type Handler } from "../test/bridge";
import { fakeLibrary, fakeServer, fakeSettings, json, on } from "../test/syncFakes";
import { SyncClient } from "../sync/client";
import { SettingsDialog, type IdentityClient } from "./SettingsDialog";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const me: SyncIdentity = { id: "u1", name: "Ada", token: "qlk_secret-key", server: "https://sync.example" };

function updaterOf(state: UpdaterState, over: Partial<UpdaterView> = {}): UpdaterView {
  return {
    state,
    version: "0.1.2",
    checkNow: vi.fn(async () => {}),
    install: vi.fn(async () => {}),
    showBar: false,
    dismiss: vi.fn(),
    ...over,
  };
}

interface Opts {
  settings?: Settings;
  handlers?: Record<string, Handler>;
  sync?: Partial<IdentityClient>;
  updater?: UpdaterView;
}

function open(o: Opts = {}) {
  const bridge = fakeBridge({
    "plugin:autostart|is_enabled": () => false,
    set_setting: () => null,
    ...o.handlers,
  });
  const sync: IdentityClient = {
    rename: vi.fn(async () => {}),
    adopt: vi.fn(async () => me),
    ...o.sync,
  };
  const onClose = vi.fn();
  const onImport = vi.fn();
  const writes: [string, unknown][] = [];
  function Host() {
    const [settings, setSettings] = useState<Settings>(o.settings ?? {});
    const [shown, setShown] = useState(true);
    const setSetting = async (key: string, value: unknown) => {
      writes.push([key, value]);
      setSettings((s) => ({ ...s, [key]: value }));
      await fetch("ipc://localhost/set_setting", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ key, value }),
      }).then(async (r) => {
        if (!r.ok) throw await r.text();
      });
    };
    return (
      <>
        <button onClick={() => setShown((s) => !s)}>reopen</button>
        {shown && (
          <SettingsDialog
            settings={settings}
            setSetting={setSetting}
            sync={sync}
            updater={o.updater ?? updaterOf({ kind: "idle" })}
            onClose={() => {
              onClose();
              setShown(false);
            }}
            onImport={onImport}
          />
        )}
      </>
    );
  }
  render(<Host />);
  return { bridge, sync, onClose, onImport, writes };
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const notices = () => currentNotices().map((n) => n.text);
const key = (el: Element, code: string, k: string, mods: Partial<KeyboardEventInit> = {}) =>
  fireEvent.keyDown(el, { code, key: k, ...mods });

describe("SettingsDialog", () => {
  it("shows the sections in order with the defaults", async () => {
    open();
    const headings = Array.from(document.querySelectorAll(".settings-section > h3")).map((h) => h.textContent);
    expect(headings).toEqual([
      "Dropping memes anywhere",
      "Saving from the browser",
      "Coming from Pinroll",
      "You, in shared binders",
      "Updates",
      "Look and sync",
    ]);
    expect(screen.getByText("Type /meme anywhere")).toBeTruthy();
    expect(field("Trigger").value).toBe("/meme");
    expect(field("Open the picker").value).toBe("Ctrl + Shift + Space");
    expect(field("Save what’s on the clipboard").value).toBe("Ctrl + Shift + Alt + S");
    expect(screen.getByText("Start at login")).toBeTruthy();
    expect(screen.queryByText("Start with Windows")).toBeNull();
    expect(screen.getByText("This computer gets its identity the first time you share or join a binder.")).toBeTruthy();
    expect(screen.getByText("Quiplocker 0.1.2")).toBeTruthy();
    expect(screen.getByRole("button", { name: "System" }).getAttribute("aria-pressed")).toBe("true");
    const link = document.querySelector("a.bookmarklet")!;
    expect(link.getAttribute("href")).toMatch(/^javascript:/);
    expect(link.textContent).toBe(" Save to Quiplocker");
  });

  it("records a shortcut from its keys and stores it; Backspace turns it off", async () => {
    const { writes, bridge } = open({
      handlers: {
        set_setting: (c) => {
          if ((c.args as { value: string }).value === "CommandOrControl+Alt+K") throw "Couldn't register CommandOrControl+Alt+K";
          return null;
        },
      },
    });
    const picker = field("Open the picker");
    fireEvent.focus(picker);
    expect(picker.value).toBe("Press the keys…");
    expect(picker.className).toBe("input shortcut-input recording");
    key(picker, "ShiftLeft", "Shift", { shiftKey: true });
    key(picker, "KeyA", "a");
    key(picker, "Numpad1", "1", { ctrlKey: true });
    expect(picker.value).toBe("Press the keys…");
    expect(writes).toEqual([]);
    const tab = key(picker, "Tab", "Tab");
    expect(tab).toBe(false); // default suppressed: the focus stays
    key(picker, "KeyM", "M", { ctrlKey: true, shiftKey: true });
    expect(writes).toEqual([["shortcutPicker", "CommandOrControl+Shift+M"]]);
    fireEvent.blur(picker);
    expect(picker.value).toBe("Ctrl + Shift + M");

    const save = field("Save what’s on the clipboard");
    fireEvent.focus(save);
    key(save, "Backspace", "Backspace");
    fireEvent.blur(save);
    expect(writes.at(-1)).toEqual(["shortcutSave", ""]);
    expect(save.value).toBe("Off");

    // A shortcut the system refuses: the notice, and the new value stays shown.
    fireEvent.focus(picker);
    key(picker, "KeyK", "k", { ctrlKey: true, altKey: true });
    fireEvent.blur(picker);
    await waitFor(() => expect(notices()).toContain("Couldn't register CommandOrControl+Alt+K"));
    expect(picker.value).toBe("Ctrl + Alt + K");
    expect(bridge.named("set_setting").map((c) => c.args)).toEqual([
      { key: "shortcutPicker", value: "CommandOrControl+Shift+M" },
      { key: "shortcutSave", value: "" },
      { key: "shortcutPicker", value: "CommandOrControl+Alt+K" },
    ]);
  });

  it("Escape while recording closes the dialog and keeps the shortcut", () => {
    const { onClose, writes } = open({ settings: { shortcutPicker: "CommandOrControl+Shift+P" } });
    const picker = field("Open the picker");
    fireEvent.focus(picker);
    key(picker, "Escape", "Escape");
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(writes).toEqual([]);
  });

  it.each([
    ["  /gif  ", [["triggerPrefix", "/gif"]], "/gif"],
    [" x ", [], "/meme"],
    ["/meme", [], "/meme"],
  ])("the trigger %j stores %j", (text, want, after) => {
    const { writes } = open();
    const t = field("Trigger");
    fireEvent.change(t, { target: { value: text } });
    fireEvent.blur(t);
    expect(writes).toEqual(want);
    expect(t.value).toBe(after);
  });

  it("stores the trigger switch and the theme", () => {
    const { writes } = open({ settings: { theme: "dark" } });
    expect(screen.getByRole("button", { name: "Dark" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("switch", { name: "Type /meme anywhere" }));
    fireEvent.click(screen.getByRole("button", { name: "Light" }));
    expect(writes).toEqual([
      ["triggerEnabled", false],
      ["theme", "light"],
    ]);
    expect(screen.getByRole("switch", { name: "Type /meme anywhere" }).getAttribute("aria-checked")).toBe("false");
    expect(screen.getByRole("button", { name: "Light" }).getAttribute("aria-pressed")).toBe("true");
  });

  it.each([
    ["https://sync.mine.example///", undefined, [["syncUrl", "https://sync.mine.example"]]],
    ["   ", "https://a.example", []],
    ["https://a.example", "https://a.example", []],
    // No address stored and none built in: the field opens empty and stores nothing.
    [null, undefined, []],
  ])("leaving the sync field with %j (stored %j) stores %j", (text, stored, want) => {
    const { writes } = open({ settings: stored ? { syncUrl: stored } : {} });
    const f = field("Sync server");
    if (text !== null) fireEvent.change(f, { target: { value: text } });
    fireEvent.blur(f);
    expect(writes).toEqual(want);
  });

  it("warns beside an unencrypted sync address to another computer, and keeps it", () => {
    const { writes } = open();
    const f = field("Sync server");
    expect(document.querySelector(".sync-warning")).toBeNull();
    fireEvent.change(f, { target: { value: "http://127.0.0.1:8080" } });
    expect(document.querySelector(".sync-warning")).toBeNull();
    fireEvent.change(f, { target: { value: "http://sync.office.example" } });
    expect(document.querySelector(".sync-warning")).not.toBeNull();
    fireEvent.blur(f);
    expect(writes).toEqual([["syncUrl", "http://sync.office.example"]]);
  });

  it("start at login follows the shell and changes only when the call succeeds", async () => {
    let enabled = false;
    const { bridge } = open({
      handlers: {
        "plugin:autostart|is_enabled": () => true,
        "plugin:autostart|enable": () => {
          enabled = true;
          return null;
        },
        "plugin:autostart|disable": () => {
          throw "Couldn't remove the login entry";
        },
      },
    });
    const sw = screen.getByRole("switch", { name: "Start at login" });
    await waitFor(() => expect(sw.getAttribute("aria-checked")).toBe("true"));
    fireEvent.click(sw);
    await waitFor(() => expect(notices()).toContain("Couldn't remove the login entry"));
    expect(sw.getAttribute("aria-checked")).toBe("true");
    expect(bridge.named("plugin:autostart|disable")).toHaveLength(1);
    expect(enabled).toBe(false);
  });

  it("turns start at login on; a failed question at opening leaves it off", async () => {
    const { bridge } = open({
      handlers: {
        "plugin:autostart|is_enabled": () => {
          throw "no";
        },
        "plugin:autostart|enable": () => null,
      },
    });
    const sw = screen.getByRole("switch", { name: "Start at login" });
    await waitFor(() => expect(bridge.named("plugin:autostart|is_enabled")).toHaveLength(1));
    expect(sw.getAttribute("aria-checked")).toBe("false");
    fireEvent.click(sw);
    await waitFor(() => expect(sw.getAttribute("aria-checked")).toBe("true"));
  });

  it("renames on every blur with a non-blank name", async () => {
    const rename = vi.fn(async () => {
      throw "Server said 502";
    });
    open({ settings: { displayName: "Sam" }, sync: { rename } });
    const n = field("Your name");
    expect(n.value).toBe("Sam");
    fireEvent.blur(n);
    fireEvent.change(n, { target: { value: "  Samantha " } });
    fireEvent.blur(n);
    fireEvent.change(n, { target: { value: "   " } });
    fireEvent.blur(n);
    expect(rename.mock.calls).toEqual([["Sam"], ["Samantha"]]);
    await waitFor(() => expect(notices()).toContain("Server said 502"));
  });

  it("shows the recovery key only on request, copies it, and hides it at every opening", async () => {
    const { bridge } = open({ settings: { identity: me, displayName: "Other" }, handlers: { copy_text: () => null } });
    expect(field("Your name").value).toBe("Ada");
    expect(document.body.textContent).not.toContain(me.token);
    expect(screen.queryByLabelText("Recovery key")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Show" }));
    expect(field("Recovery key").value).toBe(me.token);
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    await waitFor(() => expect(notices()).toContain("Key copied"));
    expect(bridge.named("copy_text")[0].args).toEqual({ text: me.token });
    expect(notices().join()).not.toContain(me.token);
    fireEvent.click(screen.getByRole("button", { name: "Hide" }));
    expect(screen.queryByLabelText("Recovery key")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Show" }));
    fireEvent.click(screen.getByText("reopen"));
    fireEvent.click(screen.getByText("reopen"));
    expect(screen.queryByLabelText("Recovery key")).toBeNull();
    expect(screen.getByRole("button", { name: "Show" })).toBeTruthy();
  });

  it("adopts a key: asks first when an identity exists, and 'no' changes nothing", async () => {
    const adopt = vi.fn(async () => ({ ...me, name: "Grace" }));
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    open({ settings: { identity: me }, sync: { adopt } });
    const k = field("Recovery key from another computer");
    expect(k.placeholder).toBe("qlk_…");
    const use = screen.getByRole("button", { name: "Use key" }) as HTMLButtonElement;
    expect(use.disabled).toBe(true);
    fireEvent.change(k, { target: { value: "   " } });
    expect(use.disabled).toBe(true);
    fireEvent.change(k, { target: { value: " qlk_other " } });
    fireEvent.click(use);
    expect(confirm).toHaveBeenCalledWith(
      "Replace this computer’s identity? Shared binders it’s in will follow the key instead.",
    );
    expect(adopt).not.toHaveBeenCalled();
    confirm.mockReturnValue(true);
    await act(async () => fireEvent.click(use));
    expect(adopt).toHaveBeenCalledWith(" qlk_other ");
    expect(field("Your name").value).toBe("Grace");
    expect(notices()).toContain("Welcome back, Grace");
  });

  it("adopting without an identity asks nothing; a refusal shows its text", async () => {
    const adopt = vi.fn(async (): Promise<SyncIdentity> => {
      throw "Unknown recovery key";
    });
    const confirm = vi.spyOn(window, "confirm");
    open({ sync: { adopt } });
    fireEvent.change(field("Recovery key from another computer"), { target: { value: "qlk_nope" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Use key" })));
    expect(confirm).not.toHaveBeenCalled();
    expect(notices()).toContain("Unknown recovery key");
  });

  it("calls onImport from its button", () => {
    const { onImport } = open();
    fireEvent.click(screen.getByRole("button", { name: "Import…" }));
    expect(onImport).toHaveBeenCalledTimes(1);
  });
});

describe("SettingsDialog updates", () => {
  const v9 = { version: "9.0.0", body: "Faster.\nKinder." };
  it.each([
    [{ kind: "idle" }, "Check for updates", false],
    [{ kind: "checking" }, "Check for updates", true],
    [{ kind: "current" }, "Check for updates", false],
    [{ kind: "downloading", update: v9, progress: 0.5 }, "Check for updates", true],
    [{ kind: "installing" }, "Check for updates", false],
    [{ kind: "error", message: "offline", during: "check" }, "Check for updates", false],
    [{ kind: "available", update: v9 }, "Update and restart", false],
  ] as const)("%o offers %s (disabled: %s)", (state, button, disabled) => {
    open({ updater: updaterOf(state) });
    expect((screen.getByRole("button", { name: button }) as HTMLButtonElement).disabled).toBe(disabled);
  });

  it("starts a user check, installs an offer and shows its notes", () => {
    const idle = updaterOf({ kind: "idle" });
    open({ updater: idle });
    fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    expect(idle.checkNow).toHaveBeenCalledWith();
    cleanup();
    const offer = updaterOf({ kind: "available", update: v9 });
    open({ updater: offer });
    expect(screen.getByText("Version 9.0.0 is ready to install.")).toBeTruthy();
    expect(screen.getByText(/Faster\.\s*Kinder\./).textContent).toBe("Faster.\nKinder.");
    fireEvent.click(screen.getByRole("button", { name: "Update and restart" }));
    expect(offer.install).toHaveBeenCalledTimes(1);
  });
});

describe("SettingsDialog with the sync client", () => {
  it("adopts a pasted key with the key as bearer, then renames on the same server", async () => {
    const server = fakeServer([
      on("GET", "/v1/me", () => json({ id: "u9", name: "Grace" })),
      on("PATCH", "/v1/me", () => json({})),
    ]);
    fakeBridge({ "plugin:autostart|is_enabled": () => false });
    const store = fakeSettings({ syncUrl: "https://sync.example" });
    const client = new SyncClient(store.read, store.save, { fetch: server.fetch, backend: fakeLibrary().backend });
    render(
      <SettingsDialog
        settings={store.read()}
        setSetting={store.save}
        sync={client}
        updater={updaterOf({ kind: "idle" })}
        onClose={() => {}}
        onImport={() => {}}
      />,
    );
    fireEvent.change(field("Recovery key from another computer"), { target: { value: "  qlk_abc " } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Use key" })));
    await waitFor(() => expect(notices()).toContain("Welcome back, Grace"));
    const me9 = server.sent.find((s) => s.path === "/v1/me")!;
    expect(me9.url).toBe("https://sync.example/v1/me");
    expect(me9.headers.authorization).toBe("Bearer qlk_abc");
    expect(store.read().identity).toMatchObject({ id: "u9", name: "Grace", token: "qlk_abc", server: "https://sync.example" });
    expect(store.read().displayName).toBe("Grace");
    expect(field("Your name").value).toBe("Grace");

    fireEvent.change(field("Your name"), { target: { value: "Grace H." } });
    await act(async () => fireEvent.blur(field("Your name")));
    await waitFor(() => expect(server.sent.some((s) => s.method === "PATCH")).toBe(true));
    const patch = server.sent.find((s) => s.method === "PATCH")!;
    expect(patch.body).toEqual({ name: "Grace H." });
    expect(patch.headers.authorization).toBe("Bearer qlk_abc");
    expect(notices().join()).not.toContain("qlk_abc");
  });
});
