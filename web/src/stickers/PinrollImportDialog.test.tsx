import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { SyncClient } from "../sync/client";
import { fakeBridge, type Handler } from "../test/bridge";
import { PinrollImportDialog } from "./PinrollImportDialog";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

// Made with this realm's Uint8Array, which the fake bridge answers as raw bytes.
const utf8 = (text: string) => new Uint8Array(new TextEncoder().encode(text));
const bytes = (value: unknown) => utf8(JSON.stringify(value));

interface Service {
  collections?: unknown[];
  stickers?: unknown[];
  folders?: Record<string, unknown>;
}

function open(service: Service, handlers: Record<string, Handler> = {}, share = vi.fn(async (name: string) => `shared-${name}`)) {
  const bridge = fakeBridge({
    pinroll_request_code: () => null,
    pinroll_verify: () => ({ ok: true }),
    pinroll_forget: () => null,
    upsert_binder: () => null,
    pinroll_get: (call) => {
      const path = String(call.args?.path);
      if (path === "/api/collections") return bytes({ collections: service.collections ?? [] });
      if (path === "/api/stickers") return bytes({ stickers: service.stickers ?? [] });
      const folders = service.folders?.[path];
      if (folders) return bytes(folders);
      throw "Pinroll said 404 Not Found";
    },
    ...handlers,
  });
  const sync = { share, kick: vi.fn() };
  const onDone = vi.fn();
  const onClose = vi.fn();
  render(<PinrollImportDialog sync={sync as unknown as SyncClient} onClose={onClose} onDone={onDone} />);
  return { bridge, sync, onDone, onClose };
}

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

async function signIn() {
  fireEvent.change(screen.getByLabelText("Your Pinroll email"), { target: { value: " ann@example.com " } });
  fireEvent.click(button("Email me a code"));
  const code = await screen.findByLabelText("Code");
  fireEvent.change(code, { target: { value: "123456" } });
  fireEvent.click(button("Sign in"));
  await screen.findByText(/stickers and templates found/);
}

// Stickers that fail at once, before any picture is read.
const designless = (id: string, collectionId: unknown = null) => ({ id, name: `S ${id}`, src: "/p.png", tags: [], collectionId });

describe("PinrollImportDialog", () => {
  it("needs an @ to send, shows the back end's refusal and stays at the e-mail stage", async () => {
    const { bridge } = open({}, {
      pinroll_request_code: () => {
        throw "That Pinroll address doesn't look right.";
      },
    });
    const email = screen.getByLabelText("Your Pinroll email");
    fireEvent.change(email, { target: { value: "ann.example.com" } });
    expect(button("Email me a code").disabled).toBe(true);
    fireEvent.change(email, { target: { value: " ann@example.com " } });
    fireEvent.change(screen.getByLabelText("Pinroll server"), { target: { value: "ftp://x" } });
    fireEvent.click(button("Email me a code"));
    expect(await screen.findByText("That Pinroll address doesn't look right.")).toBeTruthy();
    expect(screen.getByLabelText("Your Pinroll email")).toBeTruthy();
    expect(bridge.named("pinroll_request_code")[0].args).toEqual({ server: "ftp://x", email: "ann@example.com" });
  });

  it("keeps only the digits of the code and needs six of them", async () => {
    const { bridge } = open({});
    fireEvent.change(screen.getByLabelText("Your Pinroll email"), { target: { value: "ann@example.com " } });
    fireEvent.click(button("Email me a code"));
    const code = (await screen.findByLabelText("Code")) as HTMLInputElement;
    expect(screen.getByText("ann@example.com", { selector: "b" })).toBeTruthy();
    fireEvent.change(code, { target: { value: "12a3b45" } });
    expect(code.value).toBe("12345");
    expect(button("Sign in").disabled).toBe(true);
    fireEvent.change(code, { target: { value: "123456" } });
    fireEvent.click(button("Sign in"));
    await screen.findByText(/stickers and templates found/);
    expect(bridge.named("pinroll_verify")[0].args).toMatchObject({ email: "ann@example.com", code: "123456" });
  });

  it("imports stickers in no collection without a binder and lists the failures", async () => {
    const { bridge, sync, onDone } = open({ stickers: ["a", "b", "c"].map((id) => designless(id)) });
    await signIn();
    expect(screen.getByText("3 stickers and templates found. Each collection becomes a binder; folders become tags.")).toBeTruthy();
    expect(screen.getByText("Not in a collection")).toBeTruthy();
    expect(screen.getByText("3 stickers")).toBeTruthy();
    fireEvent.click(button("Import"));
    await screen.findByRole("button", { name: "Done" });
    expect(document.querySelector(".pinroll-done")?.textContent).toBe("0 imported, 3 couldn’t be.");
    expect(document.querySelector(".pinroll-failures")?.textContent).toBe(
      ["S a", "S b", "S c"].map((n) => `${n}: This sticker has no design.`).join("\n"),
    );
    expect(bridge.named("upsert_binder")).toHaveLength(0);
    expect(bridge.named("pinroll_forget")).toHaveLength(1);
    expect(sync.kick).toHaveBeenCalledTimes(1);
    expect(onDone).toHaveBeenCalledWith(undefined);
  });

  it("makes binders by the user's choice with the emoji of the service's kind", async () => {
    const share = vi.fn(async (name: string) => `shared-${name}`);
    const { bridge, onDone } = open(
      {
        collections: [
          { id: "t/1", name: "Team", kind: "shared", count: 4 },
          { id: 2, name: "Mine", kind: "private", count: 1 },
          { id: 3, name: "Left out", kind: "private", count: 0 },
        ],
        stickers: [designless("x", "t/1"), designless("y", 2), designless("z", 3), designless("w", 99)],
        folders: { "/api/collections/t%2F1/folders": { folders: [{ id: 1, name: "Cats" }] } },
      },
      {},
      share,
    );
    await signIn();
    expect(screen.getByText("4 stickers · shared collection")).toBeTruthy();
    expect(screen.getByText("1 sticker · private collection")).toBeTruthy();
    expect(screen.queryByText("Not in a collection")).toBeNull();
    const rows = [...document.querySelectorAll(".pinroll-collection")] as HTMLElement[];
    const pressed = (row: HTMLElement, name: string) => [...row.querySelectorAll("button")].find((b) => b.textContent === name)!;
    expect(pressed(rows[0], "Shared binder").getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByText(/A shared binder gets an invite code/)).toBeTruthy();
    // Team stays with the user alone, Mine is shared, Left out is not taken.
    fireEvent.click(pressed(rows[0], "Just me"));
    expect(screen.queryByText(/A shared binder gets an invite code/)).toBeNull();
    fireEvent.click(pressed(rows[1], "Shared binder"));
    fireEvent.click(rows[2].querySelector("input")!);
    fireEvent.click(button("Import"));
    await screen.findByRole("button", { name: "Done" });
    const made = bridge.named("upsert_binder").map((c) => c.args?.binder as Record<string, unknown>);
    expect(made).toHaveLength(1);
    expect(made[0]).toMatchObject({ name: "Team", emoji: "😂", shared: false });
    expect(share).toHaveBeenCalledWith("Mine", "📒");
    expect(onDone).toHaveBeenCalledWith(made[0].id);
    expect(bridge.named("pinroll_get").map((c) => c.args?.path)).toContain("/api/collections/t%2F1/folders");
    expect(document.querySelector(".pinroll-failures")?.textContent?.split("\n")).toEqual([
      "S x: This sticker has no design.",
      "S y: This sticker has no design.",
    ]);
  });

  it("returns to the choice when a binder cannot be made", async () => {
    const share = vi.fn(async () => {
      throw "Couldn't reach the sync server.";
    });
    const { onDone } = open({ collections: [{ id: 1, name: "Team", kind: "shared", count: 0 }] }, {}, share);
    await signIn();
    fireEvent.click(button("Import"));
    expect(await screen.findByText("Couldn't reach the sync server.")).toBeTruthy();
    expect(button("Import")).toBeTruthy();
    expect(onDone).not.toHaveBeenCalled();
  });

  it("shows a listing that is not JSON as an error at the code stage", async () => {
    open({}, { pinroll_get: () => utf8("<html>") });
    fireEvent.change(screen.getByLabelText("Your Pinroll email"), { target: { value: "a@b" } });
    fireEvent.click(button("Email me a code"));
    fireEvent.change(await screen.findByLabelText("Code"), { target: { value: "123456" } });
    fireEvent.click(button("Sign in"));
    await waitFor(() => expect(document.querySelector(".error-text")).toBeTruthy());
    expect(screen.getByLabelText("Code")).toBeTruthy();
  });
});
