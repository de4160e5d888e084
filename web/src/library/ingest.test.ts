import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeBridge, meme } from "../test/bridge";
import { ingestTransfer, linkOf, MEME_DRAG_TYPE, NOTHING_TO_SAVE, type Transfer } from "./ingest";

afterEach(() => vi.unstubAllGlobals());

function transfer(data: Record<string, string>, files: File[] = []): Transfer {
  return { files, getData: (t) => data[t] ?? "" };
}

describe("linkOf", () => {
  it.each([
    ["an html picture", { "text/html": '<p><IMG alt="x" src="https://i.test/a.png"></p>' }, "https://i.test/a.png"],
    [
      "an inline picture falls through to the uri list",
      { "text/html": '<img src="data:image/png;base64,AAA">', "text/uri-list": "https://site.test/post" },
      "https://site.test/post",
    ],
    ["only the first picture counts", { "text/html": '<img src="data:x"><img src="https://i.test/b.png">' }, null],
    ["uri list comments are passed over", { "text/uri-list": "# one\n#two\n\nhttps://a.test/x\r\nhttps://b.test" }, "https://a.test/x"],
    ["plain text that is one address", { "text/plain": "  https://a.test/x?y=1  " }, "https://a.test/x?y=1"],
    ["plain text with other words", { "text/plain": "look https://a.test/x" }, null],
    ["a picture without quotes", { "text/html": "<img src=https://i.test/a.png>" }, null],
  ])("%s", (_n, data, link) => {
    expect(linkOf(transfer(data))).toBe(link);
  });
});

describe("ingestTransfer", () => {
  it("saves files one by one with their names and the target binder", async () => {
    const bridge = fakeBridge({ ingest_bytes: (c) => meme({ title: c.headers["x-name"] }) });
    const files = [new File([new Uint8Array([1])], "a.png"), new File([new Uint8Array([2])], "b c.gif")];
    const saved = await ingestTransfer(transfer({}, files), "b1");
    expect(saved.map((m) => m.title)).toEqual(["a.png", "b%20c.gif"]);
    expect(bridge.named("ingest_bytes").map((c) => c.headers["x-binder"])).toEqual(["b1", "b1"]);
  });

  it("stops at the first file that fails", async () => {
    let n = 0;
    const bridge = fakeBridge({
      ingest_bytes: () => {
        if (++n === 2) throw "That isn't an image, GIF or video Quiplocker can read.";
        return meme();
      },
    });
    const files = ["a", "b", "c"].map((x) => new File([x], x));
    await expect(ingestTransfer(transfer({}, files), null)).rejects.toBe(
      "That isn't an image, GIF or video Quiplocker can read.",
    );
    expect(bridge.named("ingest_bytes")).toHaveLength(2);
    expect(bridge.named("ingest_bytes")[0].headers["x-binder"]).toBeUndefined();
  });

  it("sends a link with &amp; turned into &", async () => {
    const bridge = fakeBridge({ ingest_url: () => [meme()] });
    await ingestTransfer(transfer({ "text/uri-list": "https://a.test/?a=1&amp;b=2" }), null);
    expect(bridge.named("ingest_url")[0].args).toEqual({ url: "https://a.test/?a=1&b=2", binderId: null });
  });

  it("fails with its own text when nothing can be saved", async () => {
    fakeBridge({});
    await expect(ingestTransfer(transfer({ "text/plain": "hello" }), null)).rejects.toBe(NOTHING_TO_SAVE);
  });

  it.each([
    ["files it in the target binder", "b1", [], [{ binderId: "b1", memeId: "m-own", member: true }]],
    ["leaves it where it is when it is there already", "b1", ["b1"], []],
    ["only shows it without a target binder", null, [], []],
  ])("takes one of our memes as that meme: %s", async (_n, binderId, binders, filed) => {
    const bridge = fakeBridge({ set_membership: () => null });
    const own = meme({ id: "m-own", binders });
    const file = new File(["x"], "cat.gif");
    const saved = await ingestTransfer(transfer({ [MEME_DRAG_TYPE]: "m-own" }, [file]), binderId, (id) =>
      id === own.id ? own : undefined,
    );
    expect(saved).toEqual([own]);
    expect(bridge.named("set_membership").map((c) => c.args)).toEqual(filed);
    expect(bridge.named("ingest_bytes")).toHaveLength(0);
  });

  it("saves the bytes of a meme id that the library does not hold", async () => {
    const bridge = fakeBridge({ ingest_bytes: () => meme() });
    await ingestTransfer(transfer({ [MEME_DRAG_TYPE]: "m-gone" }, [new File(["x"], "cat.gif")]), "b1", () => undefined);
    expect(bridge.named("ingest_bytes")).toHaveLength(1);
  });
});
