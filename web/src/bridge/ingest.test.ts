import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeBridge, meme } from "../test/bridge";
import {
  FOLDERS_NOT_SAVED,
  hasData,
  HELD_DROP_TYPE,
  heldDropOf,
  ingestTransfer,
  linkOf,
  MEME_DRAG_TYPE,
  NOTHING_TO_SAVE,
  saveEach,
  savingNotice,
  type Transfer,
} from "./ingest";
import { DROP_PROGRESS, deliverEvent } from "./shell";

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
    ["an upper-case scheme", { "text/plain": "HTTPS://a.test/x" }, "HTTPS://a.test/x"],
    ["a scheme with nothing after it", { "text/plain": "https://" }, null],
    ["another scheme", { "text/plain": "ftp://a.test/x" }, null],
    // The engine hands a copied sentence out as a URI list as well.
    [
      "a sentence offered as a uri list and as plain text",
      { "text/uri-list": "look at this https://a.test/x.png lol", "text/plain": "look at this https://a.test/x.png lol" },
      null,
    ],
    ["a uri list of a local file", { "text/uri-list": "file:///home/a/x.png" }, null],
    ["a uri list that is no web address gives way to plain text", { "text/uri-list": "x y", "text/plain": " https://a.test/x " }, "https://a.test/x"],
    ["a picture whose source holds a blank", { "text/html": '<img src="https://i.test/a b.png">' }, null],
  ])("%s", (_n, data, link) => {
    expect(linkOf(transfer(data))).toBe(link);
  });
});

describe("hasData", () => {
  const dt = (files: number, types: string[], texts: Record<string, string>) =>
    ({ files: { length: files }, types, getData: (t: string) => texts[t] ?? "" }) as unknown as DataTransfer;
  it.each([
    ["nothing at all", null, false],
    ["a file", dt(1, ["Files"], {}), true],
    ["a listed type", dt(0, ["text/plain"], {}), true],
    // A sentence copied out of a page: the engine lists no types but hands out the text.
    ["text with no types listed", dt(0, [], { "text/plain": "look at this https://a.test/x.png lol" }), true],
    ["no types and no text", dt(0, [], {}), false],
  ])("%s", (_n, data, expected) => {
    expect(hasData(data)).toBe(expected);
  });
  it("takes a getData that throws as no text", () => {
    const throwing = { files: [], types: [], getData: () => { throw new Error("denied"); } } as unknown as DataTransfer;
    expect(hasData(throwing)).toBe(false);
  });
});

describe("ingestTransfer", () => {
  it("saves files one by one with their names and the target binder", async () => {
    const bridge = fakeBridge({ ingest_bytes: (c) => meme({ title: c.headers["x-name"] }) });
    const files = [new File([new Uint8Array([1])], "a.png"), new File([new Uint8Array([2])], "b c.gif")];
    const { saved } = await ingestTransfer(transfer({}, files), "b1");
    expect(saved.map((m) => m.title)).toEqual(["a.png", "b%20c.gif"]);
    expect(bridge.named("ingest_bytes").map((c) => c.headers["x-binder"])).toEqual(["b1", "b1"]);
  });

  it("saves every file when one fails, and names how many failed", async () => {
    let n = 0;
    const bridge = fakeBridge({
      ingest_bytes: (c) => {
        if (++n === 2) throw "That isn't an image, GIF or video Quiplocker can read.";
        return meme({ title: c.headers["x-name"] });
      },
    });
    const files = ["a", "b", "c"].map((x) => new File([x], x));
    const saving = await ingestTransfer(transfer({}, files), null);
    expect(saving.saved.map((m) => m.title)).toEqual(["a", "c"]);
    expect(saving.failed).toEqual(["That isn't an image, GIF or video Quiplocker can read."]);
    expect(bridge.named("ingest_bytes").map((c) => c.headers["x-name"])).toEqual(["a", "b", "c"]);
    expect(bridge.named("ingest_bytes")[0].headers["x-binder"]).toBeUndefined();
  });

  it.each([
    ["one file", ["That file is over 200 MB."], "That file is over 200 MB."],
    ["several files", ["That file is over 200 MB.", "Couldn't read b.png: Permission denied"], "None of the 2 files could be read."],
  ])("fails when no file of %s can be saved, after trying each", async (_n, errors, text) => {
    let n = 0;
    const bridge = fakeBridge({
      ingest_bytes: () => {
        throw errors[n++];
      },
    });
    const files = errors.map((_e, i) => new File(["x"], `${i}.png`));
    await expect(ingestTransfer(transfer({}, files), null)).rejects.toBe(text);
    expect(bridge.named("ingest_bytes")).toHaveLength(errors.length);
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
    const { saved } = await ingestTransfer(transfer({ [MEME_DRAG_TYPE]: "m-own" }, [file]), binderId, (id) =>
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

  describe("files that another program dropped and the shell holds", () => {
    const held = (files: { name: string; size: number }[]) =>
      transfer({ [HELD_DROP_TYPE]: JSON.stringify({ id: "d1", files }) }, [new File(["never sent"], "x.png")]);

    it("are saved by the back end from their paths, one by one, into the target binder, with progress by bytes", async () => {
      const progress: number[] = [];
      const bridge = fakeBridge({
        "plugin:drop|ingest": (c) => {
          const { index } = c.args as { index: number };
          // The back end's reports while it copies: another drop's are not ours.
          deliverEvent(DROP_PROGRESS, { id: "d2", index, done: 10, size: 10 });
          deliverEvent(DROP_PROGRESS, { id: "d1", index, done: index === 0 ? 50 : 150, size: 300 });
          return meme({ title: `file ${index}` });
        },
      });
      const { saved } = await ingestTransfer(
        held([
          { name: "a.png", size: 100 },
          { name: "big.mp4", size: 300 },
        ]),
        "b1",
        () => undefined,
        (f) => progress.push(f),
      );
      expect(saved.map((m) => m.title)).toEqual(["file 0", "file 1"]);
      expect(bridge.named("plugin:drop|ingest").map((c) => c.args)).toEqual([
        { id: "d1", index: 0, binderId: "b1" },
        { id: "d1", index: 1, binderId: "b1" },
      ]);
      expect(bridge.named("ingest_bytes")).toHaveLength(0);
      expect(progress).toEqual([50 / 400, 100 / 400, 250 / 400, 1]);
    });

    it("are each saved when one fails, the folders counted beside them", async () => {
      const bridge = fakeBridge({
        "plugin:drop|ingest": (c) => {
          const { index } = c.args as { index: number };
          if (index === 0) throw "That file is over 200 MB.";
          return meme({ title: `file ${index}` });
        },
      });
      const t = transfer({
        [HELD_DROP_TYPE]: JSON.stringify({ id: "d1", files: [{ name: "a.mp4", size: 1 }, { name: "b.mp4", size: 1 }], folders: 1 }),
      });
      const saving = await ingestTransfer(t, null);
      expect(saving.saved.map((m) => m.title)).toEqual(["file 1"]);
      expect(saving.failed).toEqual(["That file is over 200 MB."]);
      expect(saving.folders).toBe(1);
      expect(bridge.named("plugin:drop|ingest").map((c) => c.args)).toEqual([
        { id: "d1", index: 0, binderId: null },
        { id: "d1", index: 1, binderId: null },
      ]);
    });

    it.each([
      [[], 1, FOLDERS_NOT_SAVED],
      [[], 3, FOLDERS_NOT_SAVED],
      [[], 0, NOTHING_TO_SAVE],
    ])("save nothing when there are no files (%j, %i folders), and say why", async (files, folders, why) => {
      const bridge = fakeBridge({});
      const t = transfer({ [HELD_DROP_TYPE]: JSON.stringify({ id: "", files, folders }) }, []);
      await expect(ingestTransfer(t, null)).rejects.toBe(why);
      expect(bridge.calls).toHaveLength(0);
    });

    it.each([
      ["no such data", "", null],
      ["not JSON", "{", null],
      ["no id", JSON.stringify({ files: [] }), null],
      [
        "a file without a size",
        JSON.stringify({ id: "d", files: [{ name: "a" }] }),
        { id: "d", files: [{ name: "a", size: 0 }], folders: 0 },
      ],
      ["folders", JSON.stringify({ id: "", files: [], folders: 2 }), { id: "", files: [], folders: 2 }],
    ])("are read from the drag data: %s", (_n, text, expected) => {
      expect(heldDropOf(transfer({ [HELD_DROP_TYPE]: text }))).toEqual(expected);
    });
  });
});

describe("saveEach", () => {
  it("tells of each meme as it is saved, in order, and goes on past a failure", async () => {
    const told: string[] = [];
    const saving = await saveEach(
      ["a", "bad", "c"],
      async (name, i) => {
        if (name === "bad") throw new Error("Couldn't read bad: No such file or directory");
        return meme({ title: `${i}:${name}` });
      },
      (m) => told.push(m.title),
    );
    expect(told).toEqual(["0:a", "2:c"]);
    expect(saving).toEqual({ saved: [expect.objectContaining({ title: "0:a" }), expect.objectContaining({ title: "2:c" })], failed: ["Couldn't read bad: No such file or directory"], folders: 0 });
  });
});

describe("savingNotice", () => {
  it.each([
    [{ saved: 1, failed: 0 }, "Saved", undefined, "Saved", undefined],
    [{ saved: 3, failed: 0 }, "Saved", "Reactions", "Saved 3 memes to Reactions", undefined],
    [{ saved: 1, failed: 0 }, "Saved to your binder", undefined, "Saved to your binder", undefined],
    [{ saved: 2, failed: 1 }, "Saved", undefined, "Saved 2 memes — 1 couldn't be read.", "error"],
    [{ saved: 1, failed: 2 }, "Saved to your binder", undefined, "Saved to your binder — 2 couldn't be read.", "error"],
    [{ saved: 2, failed: 1 }, "Saved", "Keep", "Saved 2 memes to Keep — 1 couldn't be read.", "error"],
    [{ saved: 1, failed: 0, folders: 1 }, "Saved", undefined, "Saved — the folder was skipped.", undefined],
    [{ saved: 2, failed: 0, folders: 2 }, "Saved", undefined, "Saved 2 memes — 2 folders were skipped.", undefined],
    [{ saved: 1, failed: 1, folders: 1 }, "Saved", undefined, "Saved — 1 couldn't be read, the folder was skipped.", "error"],
  ] as const)("%o %s %s", (counts, lead, binder, text, tone) => {
    expect(savingNotice(counts, lead, binder)).toEqual(tone ? { text, tone } : { text });
  });
});
