import { createHash } from "node:crypto";
import { describe, expect, it, vi } from "vitest";
import { binder, meme } from "../test/bridge";
import { fakeLibrary, fakeServer, fakeSettings, json, on, shaOfFile, streamedReply, type Route } from "../test/syncFakes";
import { RETRY_AFTER_MS, SyncClient } from "./client";
import { AFTER_CHANGE_MS, ROUND_EVERY_MS, startSyncTriggers } from "./triggers";
import {
  blobLimit,
  blobTimeout,
  LARGEST_JSON,
  LARGEST_MEDIA,
  rehomeNotice,
  SIZE_MARGIN,
  SyncHttpError,
  TOO_LARGE,
  UNREACHABLE,
} from "./protocol";
import { FILE_CHANGED, FILE_UNREADABLE, fileRefused, HELD_RETRY_AFTER_MS, heldBackText, PASS_OVER_ROUNDS, serverSaid, unsharedText } from "./round";

const A = "https://a.example";
const B = "https://b.example";
const idA = { id: "me", name: "Ann", token: "tok-A", server: A };

function setup(opts: {
  settings?: Record<string, unknown>;
  refuse?: Record<string, string>;
  routes?: Route[];
  lib?: Parameters<typeof fakeLibrary>[0];
  timeoutMs?: number;
  defaultUrl?: string;
  /** The clock of the client's back-offs; the real one unless given. */
  clock?: () => number;
}) {
  const s = fakeSettings({ syncUrl: A, ...opts.settings }, opts.refuse);
  const server = fakeServer(opts.routes ?? []);
  const lib = fakeLibrary(opts.lib);
  const client = new SyncClient(s.read, s.save, {
    backend: lib.backend,
    fetch: server.fetch,
    defaultUrl: opts.defaultUrl ?? "",
    timeoutMs: opts.timeoutMs,
    clock: opts.clock,
  });
  const notices: string[] = [];
  client.onNotice = (t) => notices.push(t);
  return { s, server, lib, client, notices };
}

const errorTextOf = (e: unknown) => (typeof e === "string" ? e : (e as Error).message);

async function failure(p: Promise<unknown>): Promise<SyncHttpError> {
  try {
    await p;
  } catch (e) {
    return e as SyncHttpError;
  }
  throw new Error("expected a failure");
}

const emptyList: Route = on("GET", "/v1/binders", () => json([]));

describe("requests", () => {
  it("uses syncUrl without trailing slashes, else the default", async () => {
    const t = setup({ settings: { syncUrl: A + "///" }, routes: [on("GET", "/v1/binders", () => json([]))] });
    await t.client.request("GET", "/v1/binders");
    t.s.set("syncUrl", "");
    await t.client.request("GET", "/v1/binders").catch(() => {});
    expect(t.server.sent.map((r) => r.url)).toEqual([A + "/v1/binders"]);
    const d = setup({ settings: { syncUrl: "" }, defaultUrl: B + "/", routes: [emptyList] });
    await d.client.request("GET", "/v1/binders");
    expect(d.server.sent[0].url).toBe(B + "/v1/binders");
  });

  it("sends the body as JSON with its type, and neither without one", async () => {
    const t = setup({ routes: [() => json({ ok: 1 })] });
    await t.client.request("POST", "/v1/join", { code: "X" });
    await t.client.request("GET", "/v1/me");
    const [post, get] = t.server.sent;
    expect(post.headers["content-type"]).toBe("application/json");
    expect(post.body).toEqual({ code: "X" });
    expect(get.headers["content-type"]).toBeUndefined();
    expect(get.body).toBeNull();
    expect(get.headers.authorization).toBeUndefined();
  });

  it.each([
    [new Response("<html>bad gateway</html>", { status: 502, headers: { "Content-Type": "text/html" } }), "Server said 502", 502],
    [json({ error: "Not your binder" }, 403), "Not your binder", 403],
    [json({ nope: 1 }, 404), "Server said 404", 404],
  ])("a refusal carries the server's text or its status", async (res, text, status) => {
    const t = setup({ routes: [() => res] });
    const e = await failure(t.client.request("GET", "/v1/binders"));
    expect(e).toBeInstanceOf(SyncHttpError);
    expect([e.message, e.status]).toEqual([text, status]);
  });

  it("parses json replies with a charset and hands anything else back as bytes", async () => {
    const t = setup({
      routes: [
        on("GET", "/a", () => json({ x: 1 }, 200, "application/json; charset=utf-8")),
        on("GET", "/b", () => new Response("raw", { headers: { "Content-Type": "image/png" } })),
        on("GET", "/c", () => new Response(new Uint8Array([1, 2]))),
      ],
    });
    expect(await t.client.request("GET", "/a")).toEqual({ x: 1 });
    expect(Array.from((await t.client.request("GET", "/b")) as Uint8Array)).toEqual([114, 97, 119]);
    expect(Array.from((await t.client.request("GET", "/c")) as Uint8Array)).toEqual([1, 2]);
  });

  it("fails as unreachable when the fetch fails or no reply comes in time", async () => {
    const refused = setup({ routes: [() => Promise.reject(new TypeError("Load failed http://x/?k=tok-A"))] });
    const e1 = await failure(refused.client.request("GET", "/v1/binders"));
    expect([e1.message, e1.status]).toEqual([UNREACHABLE, 0]);
    const hang = setup({
      timeoutMs: 30,
      routes: [(req) => new Promise<Response>(() => void req)],
    });
    const e2 = await failure(hang.client.request("GET", "/v1/binders"));
    expect([e2.message, e2.status]).toEqual([UNREACHABLE, 0]);
  });

  it.each([
    [0, 30_000],
    [256 * 1024 * 10, 40_000],
    [Number.MAX_SAFE_INTEGER, 30_000 + 800_000],
    [NaN, 30_000],
  ])("a blob of %d bytes has %d ms", (bytes, ms) => expect(blobTimeout(bytes)).toBe(ms));

  it("puts ids into paths as one segment each", async () => {
    const t = setup({ routes: [() => json({ id: "x", name: "n" })] });
    await t.client.removeMember("a/b?c#d", "../me");
    expect(t.server.sent[0].url).toBe(A + "/v1/binders/a%2Fb%3Fc%23d/members/..%2Fme");
  });

  it("without a server address makes no request and the round is off", async () => {
    const t = setup({ settings: { syncUrl: "", identity: idA } });
    t.client.kick();
    await t.client.settled();
    expect(t.client.status.state).toBe("off");
    await expect(t.client.join("ABCDE-23456")).rejects.toThrow("Settings");
    expect(t.server.sent).toEqual([]);
  });
});

describe("identity", () => {
  const register: Route = on("POST", "/v1/register", (r) =>
    json({ id: "new", name: (r.body as { name: string }).name, token: "tok-new", extra: 7 }),
  );

  it.each([
    [{}, undefined, "Someone"],
    [{ displayName: "  Bo  " }, undefined, "Bo"],
    [{ displayName: "Bo" }, " Cy ", "Cy"],
  ])("register names itself from the given name, displayName or Someone", async (settings, name, sent) => {
    const t = setup({ settings, routes: [register] });
    const id = await t.client.register(name);
    expect(t.server.sent[0].body).toEqual({ name: sent });
    expect(t.server.sent[0].headers.authorization).toBeUndefined();
    expect(id).toEqual({ id: "new", name: sent, token: "tok-new", extra: 7, server: A });
    expect(t.s.read().identity).toEqual(id);
  });

  it("sends the token only to the server it belongs to", async () => {
    const t = setup({ settings: { identity: idA }, routes: [register, emptyList, () => json({})] });
    await t.client.request("GET", "/v1/binders");
    expect(t.server.sent[0].headers.authorization).toBe("Bearer tok-A");
    t.s.set("syncUrl", B);
    await t.client.request("GET", "/v1/binders");
    await t.client.register();
    await t.client.request("GET", "/v1/binders");
    const atB = t.server.sent.filter((r) => r.url.startsWith(B));
    expect(atB.map((r) => r.headers.authorization)).toEqual([undefined, undefined, "Bearer tok-new"]);
  });

  it("adopts a trimmed key and stores nothing for a key the server does not know", async () => {
    const t = setup({
      routes: [
        on("GET", "/v1/me", (r) =>
          r.headers.authorization === "Bearer KEY-1" ? json({ id: "m1", name: "Dee" }) : json({ error: "Unknown key" }, 401),
        ),
        emptyList,
      ],
    });
    const bad = await failure(t.client.adopt("nope"));
    expect(bad.message).toBe("Unknown key");
    expect(t.s.stored).toEqual([]);
    await t.client.adopt("  KEY-1 \n");
    expect(t.s.read().identity).toEqual({ id: "m1", name: "Dee", token: "KEY-1", server: A });
    expect(t.s.read().displayName).toBe("Dee");
  });

  it("a request right after register carries the new token before the settings reader shows it", async () => {
    const stale = fakeSettings({ syncUrl: A });
    const server = fakeServer([register, () => json({ id: "b", name: "B" })]);
    const lib = fakeLibrary();
    const client = new SyncClient(() => ({ syncUrl: A }), stale.save, { backend: lib.backend, fetch: server.fetch, defaultUrl: "" });
    await client.join("ABCDE-12345");
    expect(server.sent[1].headers.authorization).toBe("Bearer tok-new");
  });

  const NO_KEYRING = "The system keyring is not available, so the sync identity can't be stored safely.";
  const binderReply: Route = on("POST", "/v1/binders", () => json({ id: "srv", name: "Office", emoji: "😂", ownerId: "new", inviteCode: "C", members: [] }));

  it("an identity that could not be stored is not kept: every share stops there until it can be", async () => {
    const t = setup({ refuse: { identity: NO_KEYRING }, routes: [register, binderReply, emptyList] });
    for (let click = 0; click < 3; click++) {
      const e = await failure(t.client.share("Office", "😂"));
      expect(errorTextOf(e)).toBe(NO_KEYRING);
      expect(t.client.identity()).toBeNull();
    }
    // The settings still show the refused value, as the library state leaves it.
    expect(t.s.read().identity).toMatchObject({ id: "new" });
    // One registration, stored again at each attempt; nothing shared.
    expect(t.server.paths()).toEqual(["POST /v1/register"]);
    expect(t.lib.calls("upsertBinder")).toEqual([]);
    t.client.kick();
    await t.client.settled();
    expect(t.client.status).toEqual({ state: "off" });
    expect(t.server.sent.length).toBe(1);
    // Once the store works, the next share stores that registration and goes on.
    delete t.s.refuse.identity;
    expect(await t.client.share("Office", "😂")).toBe("srv");
    expect(t.s.stored).toEqual([["identity", { id: "new", name: "Someone", token: "tok-new", extra: 7, server: A }]]);
    expect(t.server.paths().slice(1, 2)).toEqual(["POST /v1/binders"]);
    expect(t.server.sent[1].headers.authorization).toBe("Bearer tok-new");
    await t.client.settled();
  });

  it("a registration that could not be stored is for its own server only", async () => {
    const t = setup({ refuse: { identity: NO_KEYRING }, routes: [register, emptyList] });
    await expect(t.client.register()).rejects.toBe(NO_KEYRING);
    t.s.set("syncUrl", B);
    delete t.s.refuse.identity;
    const id = await t.client.register();
    expect(id.server).toBe(B);
    expect(t.server.sent.map((r) => r.url)).toEqual([A + "/v1/register", B + "/v1/register"]);
  });

  it.each([
    ["adopt", (c: SyncClient) => c.adopt("KEY-1"), ["GET /v1/me"]],
    ["rename", (c: SyncClient) => c.rename("Annie"), ["PATCH /v1/me"]],
  ])("%s stops at an identity it could not store, keeps the old one and starts no round", async (_op, run, paths) => {
    const t = setup({
      settings: { identity: idA },
      refuse: { identity: NO_KEYRING },
      routes: [on("GET", "/v1/me", () => json({ id: "m1", name: "Dee" })), on("PATCH", "/v1/me", () => json({})), emptyList],
    });
    await expect(run(t.client)).rejects.toBe(NO_KEYRING);
    expect(t.client.identity()).toEqual(idA);
    expect(t.s.stored.filter(([k]) => k === "identity")).toEqual([]);
    expect(t.s.read().displayName).not.toBe("Dee");
    await t.client.settled();
    expect(t.server.paths()).toEqual(paths);
  });

  it("rename stores the name, tells the server and keeps the identity in step", async () => {
    const t = setup({ settings: { identity: idA }, routes: [on("PATCH", "/v1/me", () => json({})), emptyList] });
    await t.client.rename("Annie");
    expect(t.server.sent[0].body).toEqual({ name: "Annie" });
    expect(t.s.read().displayName).toBe("Annie");
    expect((t.s.read().identity as { name: string }).name).toBe("Annie");
    await t.client.settled();
  });

  it.each([
    [["Cats"], "Cats was shared on a different sync server, so it's private now — everything's still in it. Share again to invite people."],
    [["Cats", "Dogs"], "Cats, Dogs were shared on a different sync server, so they're private now — everything's still in them. Share again to invite people."],
  ])("the re-homing notice", (names, text) => {
    expect(rehomeNotice(names)).toBe(text);
  });

  it("a round after syncUrl moved re-homes: binders go private with their cursor, a new identity, one notice", async () => {
    const cats = binder({ name: "Cats", shared: true, ownerId: "me", cursor: 12 });
    const t = setup({ settings: { identity: idA, syncUrl: B }, routes: [register, emptyList], lib: { binders: [cats] } });
    t.client.kick();
    await t.client.settled();
    expect(t.client.status.state).toBe("idle");
    expect(t.lib.calls("upsertBinder")[0].args[0]).toEqual({ id: cats.id, name: "Cats", emoji: "", shared: false, members: [] });
    expect(t.lib.binders[0].cursor).toBe(12);
    expect(t.notices).toEqual([rehomeNotice(["Cats"])]);
    expect(t.server.sent.some((r) => r.headers.authorization === "Bearer tok-A")).toBe(false);
    expect(t.server.paths()).toEqual(["POST /v1/register", "GET /v1/binders"]);
  });

  it("a 401 on the binder list re-homes and refreshes again with the new token", async () => {
    const t = setup({
      settings: { identity: { ...idA } },
      routes: [
        register,
        on("GET", "/v1/binders", (r) => (r.headers.authorization === "Bearer tok-new" ? json([]) : json({ error: "who?" }, 401))),
      ],
    });
    t.client.kick();
    await t.client.settled();
    expect(t.server.paths()).toEqual(["GET /v1/binders", "POST /v1/register", "GET /v1/binders"]);
    expect(t.client.status.state).toBe("idle");
  });

  it("sharing a binder the server gives a new id moves every meme into it", async () => {
    const old = binder({ id: "local", name: "Cats" });
    const m1 = meme({ binders: ["local"] });
    const m2 = meme({ binders: ["other"] });
    const t = setup({
      settings: { identity: idA },
      routes: [on("POST", "/v1/binders", () => json({ id: "srv-1", name: "Cats", emoji: "🐸", ownerId: "me", inviteCode: "C", members: [] })), emptyList],
      lib: { binders: [old], memes: [m1, m2] },
    });
    expect(await t.client.share("Cats", "🐸", "local")).toBe("srv-1");
    expect(t.server.sent[0].body).toEqual({ id: "local", name: "Cats", emoji: "🐸" });
    expect(t.lib.calls("setMembership").map((c) => c.args)).toEqual([["srv-1", m1.id, true]]);
    expect(t.lib.calls("deleteBinder").map((c) => c.args)).toEqual([["local", false]]);
    expect(t.lib.binders.map((b) => b.id)).toEqual(["srv-1"]);
    await t.client.settled();
  });
});

describe("the round", () => {
  it("asks about 250 distinct hashes in chunks of 100, 100 and 50, and uploads a shared hash once", async () => {
    const memes = Array.from({ length: 250 }, (_, i) => meme({ id: `m${i}`, sha256: shaOfFile(`m${i}`), binders: ["s"] }));
    const twin = meme({ id: "twin", sha256: shaOfFile("m0"), binders: ["s"] });
    const additions = [...memes, twin].map((m) => ["s", m.id] as [string, string]);
    const puts: string[] = [];
    const t = setup({
      settings: { identity: idA },
      lib: { memes: [...memes, twin], binders: [binder({ id: "s", shared: true, ownerId: "me" })], outbox: { additions } },
      routes: [
        on("GET", "/v1/binders", () => json([{ id: "s", name: "Binder", emoji: "", ownerId: "me", members: [] }])),
        on("POST", "/v1/blobs/missing", (r) => json({ missing: [...(r.body as { shas: string[] }).shas, "f".repeat(64)] })),
        on("PUT", /^\/v1\/blobs\//, (r) => (puts.push(r.path), new Response(null, { status: 204 }))),
        on("PUT", /^\/v1\/binders\/s\/memes\//, () => new Response(null, { status: 204 })),
        on("GET", "/v1/binders/s/changes", () => json({ binder: { id: "s", name: "Binder", emoji: "", ownerId: "me", members: [] }, memes: [], cursor: 0, more: false })),
      ],
    });
    t.client.kick();
    await t.client.settled();
    expect(t.client.status).toMatchObject({ state: "idle" });
    const chunks = t.server.sent.filter((r) => r.path === "/v1/blobs/missing").map((r) => (r.body as { shas: string[] }).shas.length);
    expect(chunks).toEqual([100, 100, 50]);
    expect(puts.length).toBe(250);
    expect(new Set(puts).size).toBe(250);
    expect(t.lib.calls("syncMark").filter((c) => c.args[2] === "added").length).toBe(251);
  });

  const refusals = (add: number, remove: number, edit: number) => [
    on("GET", "/v1/binders", () => json([{ id: "s", name: "S", emoji: "", ownerId: "o", members: [] }])),
    on("POST", "/v1/blobs/missing", () => json({ missing: [] })),
    on("PUT", "/v1/binders/s/memes/add", () => json({ error: "no" }, add)),
    on("DELETE", "/v1/binders/s/memes/gone", () => json({ error: "no" }, remove)),
    on("PUT", "/v1/binders/s/memes/edit", () => json({ error: "no" }, edit)),
    on("GET", "/v1/binders/s/changes", () => json({ binder: { id: "s", name: "S", emoji: "", ownerId: "o", members: [] }, memes: [], cursor: 0, more: false })),
  ];
  const lib = () => ({
    memes: [
      meme({ id: "add", binders: ["s"] }),
      meme({ id: "edit", binders: ["s"], ownerId: "o", ownerName: "Owen", tags: ["cat"] }),
    ],
    binders: [binder({ id: "s", name: "S", shared: true, ownerId: "o" })],
    outbox: { additions: [["s", "add"], ["s", "ghost"]] as [string, string][], removals: [["s", "gone"]] as [string, string][], dirty: ["edit", "ghost"] },
  });

  it.each([
    [403, 404, 403, "idle", ["rejected", "removed", "clean"]],
    [400, 409, 404, "idle", ["rejected", "removed", "clean"]],
    [500, 404, 403, "error", []],
    [404, 503, 403, "error", ["rejected"]],
    [404, 404, 500, "error", ["rejected", "removed"]],
  ])("marks after refusals: add %i, remove %i, edit %i", async (add, remove, edit, state, marks) => {
    const t = setup({ settings: { identity: idA }, lib: lib(), routes: refusals(add, remove, edit) });
    t.client.kick();
    await t.client.settled();
    expect(t.client.status.state).toBe(state);
    expect(t.lib.calls("syncMark").map((c) => c.args[2])).toEqual(marks);
    // The meme missing from the library stays queued.
    expect(t.lib.outbox.additions).toContainEqual(["s", "ghost"]);
    const editPut = t.server.sent.find((r) => r.path === "/v1/binders/s/memes/edit");
    if (editPut) expect(editPut.body).toEqual({ tags: ["cat"] });
  });

  it("sends a full payload in the wire order for an addition", async () => {
    const t = setup({ settings: { identity: idA }, lib: lib(), routes: refusals(200, 200, 200) });
    t.client.kick();
    await t.client.settled();
    const put = t.server.sent.find((r) => r.path === "/v1/binders/s/memes/add")!;
    expect(Object.keys(put.body as object)).toEqual(["sha256", "kind", "mime", "ext", "bytes", "width", "height", "title", "slug", "sourceUrl", "template", "tags"]);
  });

  function pager(pages: (since: number) => { memes?: unknown[]; cursor: number; more: boolean }) {
    return [
      on("GET", "/v1/binders", () => json([{ id: "s", name: "S", emoji: "", ownerId: "o", members: [] }])),
      on("GET", "/v1/binders/s/changes", (r) => {
        const since = Number(new URL(r.url).searchParams.get("since"));
        const p = pages(since);
        return json({ binder: { id: "s", name: "S", emoji: "", ownerId: "o", members: [] }, memes: p.memes ?? [], ...p });
      }),
      on("GET", /^\/v1\/blobs\//, (r) => (r.path.endsWith("bad".padStart(64, "0")) ? json({ error: "gone" }, 404) : new Response(new Uint8Array([1])))),
    ];
  }
  const remote = (id: string, sha: string) => ({ id, sha256: sha, ext: "png", bytes: 1, deleted: false });

  it("a server that answers with the cursor it was asked for ends the pull after one page", async () => {
    const t = setup({ settings: { identity: idA }, lib: { binders: [binder({ id: "s", name: "S", shared: true, ownerId: "o", cursor: 5 })] }, routes: pager(() => ({ memes: [remote("r", "a".repeat(64))], cursor: 5, more: true })) });
    t.client.kick();
    await t.client.settled();
    expect(t.server.paths().filter((p) => p.includes("changes"))).toEqual(["GET /v1/binders/s/changes?since=5"]);
  });

  it("follows pages, at most 50 a round, and the next round goes on from the stored cursor", async () => {
    const t = setup({ settings: { identity: idA }, lib: { binders: [binder({ id: "s", name: "S", shared: true, ownerId: "o" })] }, routes: pager((since) => ({ memes: [remote(`r${since}`, "a".repeat(64))], cursor: since + 1, more: true })) });
    t.client.kick();
    await t.client.settled();
    expect(t.lib.calls("syncApply").length).toBe(50);
    expect(t.lib.binders[0].cursor).toBe(50);
    t.client.kick();
    await t.client.settled();
    expect(t.server.paths().filter((p) => p.includes("changes"))[50]).toBe("GET /v1/binders/s/changes?since=50");
  });

  it("a file that goes between its download and the page is asked for again, and its meme arrives in the same round", async () => {
    const sha = "f".repeat(64);
    const t = setup({
      settings: { identity: idA },
      lib: { binders: [binder({ id: "s", name: "S", shared: true, ownerId: "o", cursor: 3 })], present: [] },
      routes: pager((since) => (since < 9 ? { memes: [remote("r1", sha)], cursor: 9, more: true } : { memes: [remote("r2", "e".repeat(64))], cursor: 10, more: false })),
    });
    // A delete of another meme with the same picture takes the stored file away once.
    const apply = t.lib.backend.syncApply;
    let deletes = 1;
    t.lib.backend.syncApply = async (...args) => {
      if (deletes-- > 0) t.lib.present.delete(sha);
      return apply(...args);
    };
    t.client.kick();
    await t.client.settled();
    expect(t.server.paths().filter((p) => p.includes("changes") || p.startsWith("GET /v1/blobs/f"))).toEqual([
      "GET /v1/binders/s/changes?since=3",
      `GET /v1/blobs/${sha}`,
      "GET /v1/binders/s/changes?since=3",
      `GET /v1/blobs/${sha}`,
      "GET /v1/binders/s/changes?since=9",
    ]);
    expect(t.lib.binders[0].cursor).toBe(10);
    expect(t.client.status.state).toBe("idle");
  });

  it("a page whose media could not all be fetched is applied but keeps the old cursor", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const good = "c".repeat(64);
    const bad = "bad".padStart(64, "0");
    const t = setup({
      settings: { identity: idA },
      lib: { binders: [binder({ id: "s", name: "S", shared: true, ownerId: "o", cursor: 3 })], present: [] },
      routes: pager(() => ({ memes: [remote("r1", good), remote("r2", bad), { ...remote("r3", bad), deleted: true }], cursor: 9, more: true })),
    });
    t.client.kick();
    await t.client.settled();
    expect(t.lib.calls("storeBlob").map((c) => c.args[0])).toEqual([good]);
    const apply = t.lib.calls("syncApply");
    expect(apply.length).toBe(1);
    expect(apply[0].args[3]).toBe(3);
    expect((apply[0].args[2] as unknown[]).length).toBe(3);
    expect(warn).toHaveBeenCalledWith("couldn't fetch", bad, "gone");
    warn.mockRestore();
  });

  describe("a page held back for files", () => {
    const lostSha = "bad".padStart(64, "0");
    const later = "d".repeat(64);
    // Page at 3 holds a meme whose file the server lost; the page after it a good one.
    const pages = (since: number) =>
      since < 9 ? { memes: [remote("r1", "c".repeat(64)), remote("lost", lostSha)], cursor: 9, more: true } : { memes: [remote("r2", later)], cursor: 10, more: false };

    // Each round comes once the held binder's back-off is over.
    let clock = 0;
    const setupHeld = (o: Parameters<typeof setup>[0]) => setup({ ...o, clock: () => clock });
    async function rounds(t: ReturnType<typeof setup>, n: number) {
      const seen: { state: string; message?: string; cursor: number }[] = [];
      for (let i = 0; i < n; i++) {
        clock += HELD_RETRY_AFTER_MS;
        t.client.kick();
        await t.client.settled();
        seen.push({ state: t.client.status.state, message: t.client.status.message, cursor: t.lib.binders[0].cursor });
      }
      return seen;
    }

    it.each([
      ["lost (404)", (_r: unknown) => json({ error: "gone" }, 404), true],
      ["gone (410)", (_r: unknown) => json({ error: "gone" }, 410), true],
      ["larger than it claims", (_r: unknown) => streamedReply().response, true],
      ["failing on the server (503)", (_r: unknown) => json({ error: "busy" }, 503), false],
    ])("a file %s: the binder shows held back, and is passed over after a few rounds only when the file can't come", async (_what, answer, passes) => {
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      const t = setupHeld({
        settings: { identity: idA },
        lib: { binders: [binder({ id: "s", name: "S", shared: true, ownerId: "o", cursor: 3 })], present: [] },
        routes: [on("GET", `/v1/blobs/${lostSha}`, answer), ...pager(pages)],
      });
      const seen = await rounds(t, PASS_OVER_ROUNDS + 1);
      const held = { state: "error", message: heldBackText(["S"]), cursor: 3 };
      const expected = passes
        ? [...Array(PASS_OVER_ROUNDS - 1).fill(held), { state: "idle", message: undefined, cursor: 10 }, { state: "idle", message: undefined, cursor: 10 }]
        : Array(PASS_OVER_ROUNDS + 1).fill(held);
      expect(seen).toEqual(expected);
      // The good memes of the held page were applied every round; the page after it only once
      // passed, which leaves the lost meme out.
      const applied = t.lib.calls("syncApply").map((c) => [c.args[3], (c.args[2] as { id: string }[]).map((m) => m.id)]);
      expect(applied.slice(0, PASS_OVER_ROUNDS - 1)).toEqual(Array(PASS_OVER_ROUNDS - 1).fill([3, ["r1", "lost"]]));
      if (passes) {
        expect(applied.slice(PASS_OVER_ROUNDS - 1, PASS_OVER_ROUNDS + 1)).toEqual([[9, ["r1"]], [10, ["r2"]]]);
        expect(warn).toHaveBeenCalledWith("passed over a page of", "s", "at", 3, "without the files", lostSha);
      } else {
        expect(applied.every(([cursor]) => cursor === 3)).toBe(true);
      }
      warn.mockRestore();
    });

    it("a file that comes back in time lets the page go on with nothing passed over", async () => {
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      let lost = true;
      const t = setupHeld({
        settings: { identity: idA },
        lib: { binders: [binder({ id: "s", name: "S", shared: true, ownerId: "o", cursor: 3 })], present: [] },
        routes: [on("GET", `/v1/blobs/${lostSha}`, () => (lost ? json({ error: "gone" }, 404) : new Response(new Uint8Array([1])))), ...pager(pages)],
      });
      await rounds(t, PASS_OVER_ROUNDS - 1);
      lost = false;
      expect(await rounds(t, 1)).toEqual([{ state: "idle", message: undefined, cursor: 10 }]);
      expect(t.lib.calls("storeBlob").map((c) => c.args[0])).toContain(lostSha);
      expect(warn).not.toHaveBeenCalledWith("passed over a page of", expect.anything(), expect.anything(), expect.anything(), expect.anything(), expect.anything());
      warn.mockRestore();
    });

    it("stores one downloaded file under every extension the page's memes name it with", async () => {
      const sha = "e".repeat(64);
      const t = setupHeld({
        settings: { identity: idA },
        lib: { binders: [binder({ id: "s", name: "S", shared: true, ownerId: "o" })], present: [] },
        routes: pager(() => ({ memes: [{ ...remote("a", sha), ext: "jpg" }, { ...remote("b", sha), ext: "jpeg" }], cursor: 4, more: false })),
      });
      // The fake counts a hash present once stored; the back end counts each name.
      const missing: [string, string][] = [];
      t.lib.backend.missingShas = async (pairs) => pairs.filter((p) => !missing.some((m) => m[0] === p[0] && m[1] === p[1])).map(([x]) => x);
      const store = t.lib.backend.storeBlob;
      t.lib.backend.storeBlob = async (bytes, s2, ext) => (missing.push([s2, ext]), store(bytes, s2, ext));
      t.client.kick();
      await t.client.settled();
      expect(missing).toEqual([[sha, "jpg"], [sha, "jpeg"]]);
      expect(t.server.paths().filter((p) => p.startsWith("GET /v1/blobs"))).toHaveLength(1);
      expect(t.lib.binders[0].cursor).toBe(4);
      expect(t.client.status.state).toBe("idle");
    });
  });

  describe("a meme whose file can't go up", () => {
    const sb = { id: "s", name: "S", emoji: "", ownerId: "o", members: [] };
    // The other member's meme that this round should bring.
    const theirs = { id: "theirs", sha256: "e".repeat(64), ext: "png", bytes: 1, deleted: false };
    function sharing(files: Record<string, Uint8Array | null>, upload: (r: { path: string }) => Response | Promise<Response> = () => new Response(null, { status: 204 })) {
      const memes = ["changed", "gone", "good", "edited"].map((id) =>
        meme({ id, title: id === "changed" ? "share18" : id === "gone" ? "" : id, slug: id === "gone" ? "lost-cat" : id, sha256: shaOfFile(id), binders: ["s"] }),
      );
      return setup({
        settings: { identity: idA },
        lib: {
          memes,
          files,
          binders: [binder({ id: "s", name: "S", shared: true, ownerId: "o" })],
          // "changed" was also edited before its file could go.
          outbox: { additions: [["s", "changed"], ["s", "gone"], ["s", "good"]], dirty: ["edited", "changed"] },
        },
        routes: [
          on("GET", "/v1/binders", () => json([sb])),
          on("POST", "/v1/blobs/missing", (r) => json({ missing: (r.body as { shas: string[] }).shas })),
          on("PUT", /^\/v1\/blobs\//, upload),
          on("PUT", /^\/v1\/binders\/s\/memes\//, () => new Response(null, { status: 204 })),
          on("GET", "/v1/binders/s/changes", () => json({ binder: sb, memes: [theirs], cursor: 4, more: false })),
          on("GET", /^\/v1\/blobs\//, () => new Response(new Uint8Array([1]))),
        ],
      });
    }
    const sentMemes = (t: ReturnType<typeof setup>) => t.server.sent.filter((r) => r.method === "PUT" && r.path.startsWith("/v1/binders/")).map((r) => r.path.split("/").pop());
    const sentFiles = (t: ReturnType<typeof setup>) => t.server.sent.filter((r) => r.method === "PUT" && r.path.startsWith("/v1/blobs/")).map((r) => r.path.split("/").pop());

    it("is passed over: everything else goes both ways, the rail names it, and it goes once its file is whole", async () => {
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      const t = sharing({ changed: new TextEncoder().encode("edited in another program"), gone: null });
      t.client.kick();
      await t.client.settled();
      expect(t.client.status).toEqual({
        state: "error",
        message: `${unsharedText({ title: "share18", slug: "changed" }, FILE_CHANGED)} ${unsharedText({ title: "", slug: "lost-cat" }, FILE_UNREADABLE)}`,
      });
      expect(t.client.status.message).toBe("“share18” couldn't be shared: its file has changed since it was saved. “lost-cat” couldn't be shared: its file is missing or can't be read.");
      // Neither file went, nor either meme, not even through its edit.
      expect(sentFiles(t)).toEqual([shaOfFile("good")]);
      expect(sentMemes(t)).toEqual(["good", "edited"]);
      expect(t.lib.outbox.additions).toEqual([["s", "changed"], ["s", "gone"]]);
      expect(t.lib.outbox.dirty).toEqual([]);
      // The pull ran: the other member's meme came.
      expect(t.lib.calls("syncApply").map((c) => (c.args[2] as { id: string }[]).map((m) => m.id))).toEqual([["theirs"]]);

      // Whole again: both go up with their memes, and the rail is in sync.
      t.lib.files.clear();
      t.client.kick();
      await t.client.settled();
      expect(t.client.status.state).toBe("idle");
      expect(sentFiles(t).slice(1)).toEqual([shaOfFile("changed"), shaOfFile("gone")]);
      expect(sentMemes(t).slice(2)).toEqual(["changed", "gone"]);
      expect(t.lib.outbox.additions).toEqual([]);
      warn.mockRestore();
    });

    it.each([
      [400, "error", fileRefused("That file doesn't match its hash")],
      [413, "error", fileRefused("Too large")],
      [403, "error", serverSaid("Not allowed to send files")],
      [507, "error", "No room"],
      [0, "offline", UNREACHABLE],
    ])("an upload answered %i: a refusal of the file passes the meme over, a server fault ends the round", async (status, state, text) => {
      const errors: Record<number, string> = { 400: "That file doesn't match its hash", 403: "Not allowed to send files", 413: "Too large", 507: "No room" };
      const t = sharing({}, (r) =>
        !r.path.endsWith(shaOfFile("changed")) ? new Response(null, { status: 204 }) : status === 0 ? Promise.reject(new TypeError("down")) : json({ error: errors[status] }, status),
      );
      t.client.kick();
      await t.client.settled();
      const passedOver = status === 400 || status === 413 || status === 403;
      expect(t.client.status).toEqual({ state, message: passedOver ? unsharedText({ title: "share18", slug: "" }, text) : text });
      // The round went on past a refused file only.
      expect(t.lib.calls("syncApply").length).toBe(passedOver ? 1 : 0);
      expect(sentMemes(t)).toEqual(passedOver ? ["gone", "good", "edited"] : []);
    });

    it.each([
      [413, "Too large", fileRefused("Too large"), 1],
      [400, "That file doesn't match its hash", fileRefused("That file doesn't match its hash"), 1],
      // Forbidden is about the sender: asked again each round, in the server's words.
      [403, "Not allowed to send files", serverSaid("Not allowed to send files"), 3],
    ])("a file answered %i is named in the rail every round but sent to that server again only when forbidden; new bytes or another server are sent again", async (status, error, why, times) => {
      const upload = (r: { path: string }) => (r.path === `/v1/blobs/${refusedSha}` ? json({ error }, status) : new Response(null, { status: 204 }));
      const refusedSha = shaOfFile("changed");
      const t = sharing({}, upload);
      // An identity that names no server goes to any address.
      t.s.set("identity", { id: "me", name: "Ann", token: "tok-A" });
      const sentTo = (base: string, sha: string) => t.server.sent.filter((r) => r.method === "PUT" && r.url === `${base}/v1/blobs/${sha}`).length;
      const named = { state: "error", message: unsharedText({ title: "share18", slug: "" }, why) };
      async function rounds(n: number) {
        for (let i = 0; i < n; i++) {
          t.client.kick();
          await t.client.settled();
          expect(t.client.status).toEqual(named);
        }
      }
      await rounds(3);
      expect(sentTo(A, refusedSha)).toBe(times);
      expect(t.lib.calls("readMedia").filter((c) => c.args[0] === "changed")).toHaveLength(times);
      expect(t.lib.outbox.additions).toEqual([["s", "changed"]]);
      // Another server hasn't refused it yet; back at the first, it is still refused there.
      t.s.set("syncUrl", B);
      await rounds(2);
      expect(sentTo(B, refusedSha)).toBe(times === 1 ? 1 : 2);
      t.s.set("syncUrl", A);
      await rounds(1);
      expect(sentTo(A, refusedSha)).toBe(times === 1 ? 1 : 4);
      // Saved anew with other bytes, the meme's file is another one: it goes.
      const bytes = new TextEncoder().encode("share18, smaller");
      const m = t.lib.memes.find((x) => x.id === "changed")!;
      m.sha256 = createHash("sha256").update(bytes).digest("hex");
      t.lib.files.set("changed", bytes);
      t.client.kick();
      await t.client.settled();
      expect(t.client.status.state).toBe("idle");
      expect(sentTo(A, m.sha256)).toBe(1);
      expect(t.lib.outbox.additions).toEqual([]);
    });
  });

  it.each([
    ["a back end that announces every page it counts", (_count: number, _changed: boolean) => _count !== 0, 4],
    ["a back end that announces what changed", (_count: number, changed: boolean) => changed, 1],
  ])("a page held for a file the server keeps failing, with %s, is retried as a failed round is, for 60 s", async (_what, announces, announcements) => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const sb = { id: "s", name: "S", emoji: "", ownerId: "o", members: [] };
      const good = { id: "good", sha256: "c".repeat(64), ext: "png", bytes: 1, deleted: false };
      const failing = { id: "failing", sha256: "f".repeat(64), ext: "png", bytes: 1, deleted: false };
      const t = setup({
        settings: { identity: idA },
        lib: { binders: [binder({ id: "s", name: "S", shared: true, ownerId: "o", cursor: 3 })], present: [] },
        routes: [
          on("GET", "/v1/binders", () => json([sb])),
          on("GET", "/v1/binders/s/changes", () => json({ binder: sb, memes: [good, failing], cursor: 9, more: false })),
          on("GET", `/v1/blobs/${failing.sha256}`, () => json({ error: "busy" }, 503)),
          on("GET", /^\/v1\/blobs\//, () => new Response(new Uint8Array([1]))),
        ],
      });
      let changed = () => {};
      let told = 0;
      t.lib.onApplied((count, didChange) => {
        if (announces(count, didChange)) {
          told++;
          changed();
        }
      });
      const stop = startSyncTriggers(t.client, (_name, handler) => {
        changed = handler;
        return () => {};
      });
      await vi.advanceTimersByTimeAsync(60_000);
      await t.client.settled();
      stop();
      const rounds = t.server.paths().filter((p) => p === "GET /v1/binders").length;
      const asked = t.server.paths().filter((p) => p === `GET /v1/blobs/${failing.sha256}`).length;
      // A round at once and one a timer's tick, each followed by the round of
      // its announcement; the file asked for only once a back-off.
      expect(rounds).toBeLessThanOrEqual(2 * (60_000 / ROUND_EVERY_MS + 1));
      expect(asked).toBe(60_000 / HELD_RETRY_AFTER_MS + 1);
      expect(told).toBe(announcements);
      expect(t.client.status).toEqual({ state: "error", message: heldBackText(["S"]) });
      expect(t.lib.binders[0].cursor).toBe(3);
    } finally {
      warn.mockRestore();
      vi.useRealTimers();
    }
  });

  it("an idle round with shared binders stores no binder and applies nothing", async () => {
    const members = [{ id: "o", name: "Owen", role: "owner", memes: 3 }];
    const sb = (id: string) => ({ id, name: id, emoji: "🐸", ownerId: "o", inviteCode: "K", members });
    // The back end hands stored members back with their keys in order; storing
    // them again would announce a change and so ask for the next round itself.
    const stored = [{ id: "o", memes: 3, name: "Owen", role: "owner" }];
    const local = ["s1", "s2"].map((id) => binder({ id, name: id, emoji: "🐸", shared: true, ownerId: "o", inviteCode: "K", members: stored, cursor: 4 }));
    const t = setup({
      settings: { identity: idA },
      lib: { binders: local },
      routes: [
        on("GET", "/v1/binders", () => json([sb("s1"), sb("s2")])),
        on("GET", /changes$/, (r) => json({ binder: sb(r.path.split("/")[3]), memes: [], cursor: 4, more: false })),
      ],
    });
    t.client.kick();
    await t.client.settled();
    expect(t.client.status.state).toBe("idle");
    expect(t.lib.calls("upsertBinder")).toEqual([]);
    expect(t.lib.calls("syncApply")).toEqual([]);
    expect(t.lib.calls("deleteBinder")).toEqual([]);
  });

  it("drops a shared binder the server no longer lists, with others' memes", async () => {
    const t = setup({
      settings: { identity: idA },
      lib: { binders: [binder({ id: "gone", shared: true, ownerId: "o" }), binder({ id: "mine", shared: true })] },
      routes: [emptyList, () => json({ binder: { id: "mine", name: "x" }, memes: [], cursor: 0, more: false })],
    });
    t.client.kick();
    await t.client.settled();
    expect(t.lib.calls("deleteBinder").map((c) => c.args)).toEqual([["gone", true]]);
  });

  it("a binder joined while the round waited for the list is not dropped by that older list", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    let lists = 0;
    const t = setup({
      settings: { identity: idA },
      routes: [
        on("GET", "/v1/binders", async () => {
          if (lists++ > 0) return json([{ id: "j", name: "J", emoji: "", ownerId: "o", inviteCode: "K", members: [] }]);
          await gate;
          return json([]);
        }),
        on("POST", "/v1/join", () => json({ id: "j", name: "J", emoji: "", ownerId: "o", inviteCode: "K", members: [] })),
        on("GET", "/v1/binders/j/changes", () => json({ binder: { id: "j", name: "J", emoji: "", ownerId: "o", inviteCode: "K", members: [] }, memes: [], cursor: 0, more: false })),
      ],
    });
    t.client.kick();
    await t.client.join("ABCDE-23456");
    release();
    await t.client.settled();
    expect(t.lib.calls("deleteBinder")).toEqual([]);
    expect(t.lib.binders.map((b) => b.id)).toEqual(["j"]);
  });

  it("five kicks during a round give exactly one more round", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    let lists = 0;
    const t = setup({
      settings: { identity: idA },
      routes: [on("GET", "/v1/binders", async () => (lists++ === 0 ? await gate : undefined, json([])))],
    });
    const states: string[] = [];
    t.client.onStatus = (s) => states.push(s.state);
    t.client.kick();
    for (let i = 0; i < 5; i++) t.client.kick();
    release();
    await t.client.settled();
    expect(lists).toBe(2);
    expect(states).toEqual(["syncing", "idle", "syncing", "idle"]);
  });

  it("the timer's kick during a round that ends offline waits for its next tick", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const t = setup({ settings: { identity: idA }, routes: [async () => (await gate, Promise.reject(new TypeError("down")))] });
    t.client.kick();
    t.client.kick("timer");
    release();
    await t.client.settled();
    expect(t.server.sent.length).toBe(1);
    expect(t.client.status.state).toBe("offline");
  });

  it("without an identity kick says off and makes no request", async () => {
    const t = setup({});
    t.client.kick();
    await t.client.settled();
    expect(t.client.status).toEqual({ state: "off" });
    expect(t.server.sent).toEqual([]);
  });

  it("an unreachable server ends the round offline; another refusal as error", async () => {
    const t = setup({ settings: { identity: idA }, routes: [() => Promise.reject(new TypeError("x"))] });
    t.client.kick();
    await t.client.settled();
    expect(t.client.status).toEqual({ state: "offline", message: UNREACHABLE });
    t.server.routes.unshift(() => json({ error: "Down for upkeep" }, 503));
    t.client.kick();
    await t.client.settled();
    expect(t.client.status).toEqual({ state: "error", message: "Down for upkeep" });
  });
});

describe("bounded replies", () => {
  const sha = "a".repeat(64);
  const page = (bytes: number) =>
    json({ binder: { id: "s", name: "S", emoji: "", ownerId: "o", members: [] }, memes: [{ id: "big", sha256: sha, ext: "png", bytes, deleted: false }], cursor: 2, more: false });

  function roundWith(blob: () => Response, claimed: number) {
    return setup({
      settings: { identity: idA },
      lib: { binders: [binder({ id: "s", name: "S", shared: true, ownerId: "o" })], present: [] },
      routes: [
        on("GET", "/v1/binders", () => json([{ id: "s", name: "S", emoji: "", ownerId: "o", members: [] }])),
        on("GET", "/v1/binders/s/changes", () => page(claimed)),
        on("GET", `/v1/blobs/${sha}`, blob),
      ],
    });
  }

  it.each([
    [0, 0 + SIZE_MARGIN],
    [1024, 1024 + SIZE_MARGIN],
    [LARGEST_MEDIA, LARGEST_MEDIA],
    [Number.MAX_SAFE_INTEGER, LARGEST_MEDIA],
    [undefined, LARGEST_MEDIA],
    [-1, LARGEST_MEDIA],
    [NaN, LARGEST_MEDIA],
  ])("a meme that claims %s bytes gets a reply of at most %d", (claimed, limit) => expect(blobLimit(claimed)).toBe(limit));

  it.each([
    ["without a length", {}],
    ["with a length the meme does not claim", { "Content-Length": String(300 * 1024 * 1024) }],
  ])("a file reply far larger than its meme claims is cancelled, %s, and the file not stored", async (_what, headers) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const reply = streamedReply({ chunk: 256 * 1024, total: 300 * 1024 * 1024, headers: { "Content-Type": "application/octet-stream", ...headers } });
    const t = roundWith(() => reply.response, 1024);
    t.client.kick();
    await t.client.settled();
    expect(reply.seen.cancelled).toBe(true);
    expect(reply.seen.bytes).toBeLessThanOrEqual(1024 + SIZE_MARGIN + 256 * 1024);
    expect(t.lib.calls("storeBlob")).toEqual([]);
    expect(warn).toHaveBeenCalledWith("couldn't fetch", sha, TOO_LARGE);
    expect(t.lib.binders[0].cursor).toBe(0);
    warn.mockRestore();
  });

  it("a file reply within its claim arrives whole, in pieces", async () => {
    const size = 3 * 1024 * 1024 + 7;
    const reply = streamedReply({ chunk: 100_000, total: size });
    const t = roundWith(() => reply.response, size);
    const stored: number[] = [];
    t.lib.backend.storeBlob = async (bytes) => void stored.push((bytes as Uint8Array).length);
    t.client.kick();
    await t.client.settled();
    expect(stored).toEqual([size]);
    expect(reply.seen.cancelled).toBe(false);
  });

  it("an endless JSON reply ends the round with an error once past its bound", async () => {
    const reply = streamedReply({ headers: { "Content-Type": "application/json" } });
    const t = setup({ settings: { identity: idA }, routes: [on("GET", "/v1/binders", () => reply.response)] });
    t.client.kick();
    await t.client.settled();
    expect(t.client.status).toEqual({ state: "error", message: TOO_LARGE });
    expect(reply.seen.cancelled).toBe(true);
    expect(reply.seen.bytes).toBeLessThanOrEqual(LARGEST_JSON + 1024 * 1024);
  });

  /** A list of binders whose first reply waits for `release` and then is `first()`; later ones are empty. */
  function gatedList(first: () => Response | Promise<Response>) {
    let lists = 0;
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const route = on("GET", "/v1/binders", async () => {
      if (++lists > 1) return json([]);
      await gate;
      return first();
    });
    return { route, release: () => release(), lists: () => lists };
  }

  it("a round that an endless reply ends shows Sync problem, and the next round waits out the back-off", async () => {
    vi.useFakeTimers();
    try {
      const list = gatedList(() => streamedReply({ headers: { "Content-Type": "application/json" } }).response);
      const t = setup({ settings: { identity: idA }, timeoutMs: 120_000, routes: [list.route] });
      const states: string[] = [];
      t.client.onStatus = (st) => states.push(st.state);
      const stop = startSyncTriggers(t.client, () => () => {});
      // While the first round reads, the timer asks for more, twice.
      await vi.advanceTimersByTimeAsync(2 * ROUND_EVERY_MS - 1000);
      list.release();
      await t.client.settled();
      const failedAt = Date.now();
      expect(t.client.status).toEqual({ state: "error", message: TOO_LARGE });
      expect(list.lists()).toBe(1);
      // The timer ticks a second after the failure; its round comes only once
      // the back-off is over.
      await vi.advanceTimersByTimeAsync(failedAt + RETRY_AFTER_MS - 1 - Date.now());
      expect(list.lists()).toBe(1);
      expect(t.client.status.state).toBe("error");
      await vi.advanceTimersByTimeAsync(1);
      await t.client.settled();
      expect(list.lists()).toBe(2);
      expect(states).toEqual(["syncing", "error", "syncing", "idle"]);
      stop();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["a server fault", () => json({ error: "Broken" }, 500), "error"],
    ["no answer", () => Promise.reject(new TypeError("Load failed")), "offline"],
  ])("a change made during a round that ends in %s is sent as a change is after it, not when the timer's back-off ends", async (_what, fail, state) => {
    vi.useFakeTimers();
    try {
      const list = gatedList(fail);
      const t = setup({ settings: { identity: idA }, routes: [list.route] });
      const states: string[] = [];
      t.client.onStatus = (st) => states.push(st.state);
      let changed = () => {};
      const stop = startSyncTriggers(t.client, (_name, handler) => {
        changed = handler;
        return () => {};
      });
      const changedAt = Date.now();
      changed();
      // The round fails after the change's kick was asked for.
      await vi.advanceTimersByTimeAsync(AFTER_CHANGE_MS + 200);
      expect(list.lists()).toBe(1);
      list.release();
      await vi.advanceTimersByTimeAsync(0);
      await t.client.settled();
      // The failure shows until the change's round, 1.5 s on.
      expect([list.lists(), t.client.status.state]).toEqual([1, state]);
      await vi.advanceTimersByTimeAsync(AFTER_CHANGE_MS);
      await t.client.settled();
      expect(list.lists()).toBe(2);
      expect(Date.now() - changedAt).toBeLessThan(2 * AFTER_CHANGE_MS + 1000);
      expect(states).toEqual(["syncing", state, "syncing", "idle"]);
      stop();
    } finally {
      vi.useRealTimers();
    }
  });

  it("the timer's retry waits out the back-off of the latest failed round", async () => {
    vi.useFakeTimers();
    try {
      let lists = 0;
      let failing = true;
      const t = setup({
        settings: { identity: idA },
        routes: [on("GET", "/v1/binders", () => (lists++, failing ? json({ error: "Broken" }, 500) : json([])))],
      });
      let changed = () => {};
      const stop = startSyncTriggers(t.client, (_name, handler) => {
        changed = handler;
        return () => {};
      });
      const start = Date.now();
      // A change's round fails 6.5 s in; the tick at 20 s holds its retry back to 26.5 s.
      await vi.advanceTimersByTimeAsync(5000);
      changed();
      await vi.advanceTimersByTimeAsync(17_000);
      // Another change's round fails at 23.5 s: the retry now waits until 43.5 s.
      changed();
      await vi.advanceTimersByTimeAsync(AFTER_CHANGE_MS);
      await t.client.settled();
      const failedAt = Date.now();
      expect([lists, failedAt - start]).toEqual([3, 23_500]);
      failing = false;
      await vi.advanceTimersByTimeAsync(failedAt + RETRY_AFTER_MS - 1 - Date.now());
      expect(lists).toBe(3);
      await vi.advanceTimersByTimeAsync(1);
      await t.client.settled();
      expect(lists).toBe(4);
      expect(t.client.status.state).toBe("idle");
      stop();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["a failed round's retry", true],
    ["a binder held back for a file", false],
  ])("a wall clock set back an hour holds %s only for its back-off", async (_what, failFirst) => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const sb = { id: "s", name: "S", emoji: "", ownerId: "o", members: [] };
      const failing = { id: "failing", sha256: "f".repeat(64), ext: "png", bytes: 1, deleted: false };
      let lists = 0;
      const t = setup({
        settings: { identity: idA },
        lib: { binders: [binder({ id: "s", name: "S", shared: true, ownerId: "o", cursor: 3 })], present: [] },
        routes: [
          on("GET", "/v1/binders", () => (++lists === 1 && failFirst ? json({ error: "Broken" }, 500) : json([sb]))),
          on("GET", "/v1/binders/s/changes", () => json({ binder: sb, memes: [failing], cursor: 9, more: false })),
          on("GET", `/v1/blobs/${failing.sha256}`, () => json({ error: "busy" }, 503)),
        ],
      });
      // What the back-off holds: the round after a failed one, or the held binder's file.
      const tries = () => (failFirst ? lists : t.server.paths().filter((p) => p === `GET /v1/blobs/${failing.sha256}`).length);
      const stop = startSyncTriggers(t.client, () => () => {});
      await vi.advanceTimersByTimeAsync(0);
      await t.client.settled();
      expect([tries(), t.client.status]).toEqual([1, { state: "error", message: failFirst ? "Broken" : heldBackText(["S"]) }]);
      vi.setSystemTime(Date.now() - 3_600_000);
      await vi.advanceTimersByTimeAsync(Math.max(RETRY_AFTER_MS, HELD_RETRY_AFTER_MS) - 1);
      expect(tries()).toBe(1);
      await vi.advanceTimersByTimeAsync(ROUND_EVERY_MS);
      await t.client.settled();
      expect(tries()).toBe(2);
      stop();
    } finally {
      warn.mockRestore();
      vi.useRealTimers();
    }
  });

  it("an endless refusal is read only for its start and reported by its status", async () => {
    const reply = streamedReply({ status: 500, headers: { "Content-Type": "text/html" } });
    const t = setup({ settings: { identity: idA }, routes: [on("GET", "/v1/binders", () => reply.response)] });
    t.client.kick();
    await t.client.settled();
    expect(t.client.status).toEqual({ state: "error", message: "Server said 500" });
    expect(reply.seen.cancelled).toBe(true);
    expect(reply.seen.bytes).toBeLessThanOrEqual(2 * 1024 * 1024);
  });
});
