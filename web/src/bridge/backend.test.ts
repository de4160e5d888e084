import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeBridge, meme } from "../test/bridge";
import { backend, errorText, formatAccelerator, mediaUrl, rawHeaders, thumbUrl } from "./backend";
import { assetUrl, deliverEvent, invoke, listen } from "./shell";

afterEach(() => vi.unstubAllGlobals());

describe("command client", () => {
  it("sends JSON arguments as the body with the JSON content type", async () => {
    const bridge = fakeBridge({ ingest_url: () => [] });
    await backend.ingestUrl("https://x.test/a");
    const [call] = bridge.named("ingest_url");
    expect(call.headers["content-type"]).toBe("application/json");
    expect(call.args).toEqual({ url: "https://x.test/a", binderId: null });
  });

  it("leaves empty options out of a raw body and encodes the rest", async () => {
    const bridge = fakeBridge({ ingest_bytes: () => meme() });
    await backend.ingestBytes(new Uint8Array([1, 2, 3]), { title: "", tags: [], distinct: false, name: "a.png" });
    await backend.ingestBytes([4, 5], { distinct: true, tags: ["a", "b c"], title: "Ça va?" });
    const [first, second] = bridge.named("ingest_bytes");
    expect(first.headers["content-type"]).toBe("application/octet-stream");
    expect(first.body).toEqual(new Uint8Array([1, 2, 3]));
    expect(Object.keys(first.headers).filter((k) => k.startsWith("x-"))).toEqual(["x-name"]);
    expect(second.body).toEqual(new Uint8Array([4, 5]));
    expect(second.headers["x-distinct"]).toBe("1");
    expect(second.headers["x-tags"]).toBe("a%2Cb%20c");
    expect(second.headers["x-title"]).toBe("%C3%87a%20va%3F");
    expect(decodeURIComponent(second.headers["x-title"])).toBe("Ça va?");
  });

  it("reads a blob whole before sending it", async () => {
    const bridge = fakeBridge({ save_thumb: () => "/t.webp" });
    await backend.saveThumb("m1", new Blob([new Uint8Array([9, 8])]), 640, 480);
    const [call] = bridge.named("save_thumb");
    expect(call.body).toEqual(new Uint8Array([9, 8]));
    expect(call.headers).toMatchObject({ "x-id": "m1", "x-width": "640", "x-height": "480" });
  });

  it("orders headers as the table lists them", () => {
    expect(Object.keys(rawHeaders([["x-b", 1], ["x-a", null], ["x-c", "z"]]))).toEqual(["x-b", "x-c"]);
  });

  it.each([
    ["upsertBinder with id and name", () => backend.upsertBinder({ id: "b", name: "N" }), "upsert_binder",
      { binder: { emoji: "", shared: false, id: "b", name: "N" } }],
    ["upsertBinder with emoji and shared", () => backend.upsertBinder({ id: "b", name: "N", emoji: "🔥", shared: true }),
      "upsert_binder", { binder: { emoji: "🔥", shared: true, id: "b", name: "N" } }],
    ["deleteBinder", () => backend.deleteBinder("b"), "delete_binder", { id: "b", dropOthers: false }],
    ["openMain", () => backend.openMain(), "open_main", { view: null }],
    ["ingestClipboard", () => backend.ingestClipboard(), "ingest_clipboard", { binderId: null }],
    ["openPicker", () => backend.openPicker(), "open_picker_cmd", {}],
  ])("%s", async (_n, call, name, args) => {
    const bridge = fakeBridge({ [name]: () => null });
    await call();
    expect(bridge.named(name)[0].args).toEqual(args);
  });

  it("rejects with the back end's text, unchanged", async () => {
    fakeBridge({ update_meme: () => { throw "No such meme"; } });
    await expect(backend.updateMeme("x", { title: "a" })).rejects.toBe("No such meme");
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
  });

  it("percent-encodes the command name and gives raw replies as bytes", async () => {
    const bridge = fakeBridge({ read_media: () => new Uint8Array([7, 7]), "plugin:app|version": () => "0.1.2" });
    expect(await backend.readMedia("m")).toEqual(new Uint8Array([7, 7]));
    expect(await invoke("plugin:app|version")).toBe("0.1.2");
    const url = String((fetch as unknown as { mock: { calls: unknown[][] } }).mock.calls[1][0]);
    expect(url).toBe("ipc://localhost/plugin%3Aapp%7Cversion");
    expect(bridge.calls).toHaveLength(2);
  });
});

describe("events", () => {
  it("delivers events to local handlers until unsubscribed, and tells the shell", () => {
    const bridge = fakeBridge({ "plugin:event|listen": () => 1, "plugin:event|unlisten": () => null });
    const got: unknown[] = [];
    const off = listen("collected", (p) => got.push(p));
    window.__quiplocker_event!("collected", [1]);
    deliverEvent("other", 2);
    off();
    deliverEvent("collected", [3]);
    expect(got).toEqual([[1]]);
    expect(bridge.named("plugin:event|listen")[0].args).toMatchObject({ event: "collected" });
  });

  it("keeps working when the shell refuses the subscription", async () => {
    fakeBridge({});
    const got: unknown[] = [];
    const off = listen("navigate", (p) => got.push(p));
    await new Promise((r) => setTimeout(r, 0));
    deliverEvent("navigate", "settings");
    off();
    expect(got).toEqual(["settings"]);
  });
});

describe("addresses and texts", () => {
  it("makes asset addresses of paths", () => {
    expect(assetUrl("/home/a b/ü.png")).toBe("asset://localhost/%2Fhome%2Fa%20b%2F%C3%BC.png");
    const m = meme({ path: "/m/x.gif" });
    expect(thumbUrl({ ...m, thumb: null })).toBe(mediaUrl(m));
    expect(thumbUrl({ ...m, thumb: "" })).toBe(mediaUrl(m));
    expect(thumbUrl({ ...m, thumb: "/t/x.webp" })).toBe(assetUrl("/t/x.webp"));
  });

  it.each([
    ["a text", "boom", "boom"],
    ["an error", new Error("bad"), "bad"],
    ["a number", 5, "5"],
  ])("errorText of %s", (_n, v, text) => expect(errorText(v)).toBe(text));

  it("shows accelerators for display", () => {
    expect(formatAccelerator("CommandOrControl+Shift+Space")).toBe("Ctrl + Shift + Space");
  });
});

describe("video addresses", () => {
  it("streams asset files from the shell's loopback address, asked for once it has answered", async () => {
    let answers = 0;
    const bridge = fakeBridge({
      "plugin:media|stream_base": () => {
        if (answers++ === 0) throw "Videos can't play: no local port could be opened.";
        return "http://127.0.0.1:4242/tok/";
      },
    });
    const { streamUrl } = await import("./shell");
    const address = assetUrl("/data/media/ab/a b.mp4");
    await expect(streamUrl(address)).rejects.toBe("Videos can't play: no local port could be opened.");
    expect(await streamUrl(address)).toBe("http://127.0.0.1:4242/tok/" + encodeURIComponent("/data/media/ab/a b.mp4"));
    expect(await streamUrl(assetUrl("/data/media/cd/c.webm"))).toBe("http://127.0.0.1:4242/tok/%2Fdata%2Fmedia%2Fcd%2Fc.webm");
    expect(await streamUrl("blob:app://localhost/x")).toBe("blob:app://localhost/x");
    expect(bridge.named("plugin:media|stream_base")).toHaveLength(2);
  });
});
