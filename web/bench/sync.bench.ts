// Page work of sync rounds: an idle round with two shared binders of 1,000
// memes in a 50,000-meme library, and pulling one page of 500 memes whose
// files are already present. The back end and the server are in-process fakes
// that answer at once (each command's reply still goes through JSON, as the
// bridge's does), so the figures are the page's own share.
// Run: npx vitest bench --run bench/sync.bench.ts
import { bench, describe } from "vitest";
import type { Binder, Meme } from "../src/bridge/types";
import type { SyncBackend } from "../src/sync/backend";
import { SyncClient } from "../src/sync/client";

const through = <T>(v: T): Promise<T> => Promise.resolve(JSON.parse(JSON.stringify(v)) as T);

const members = [
  { id: "o", name: "Owen", role: "owner", memes: 600 },
  { id: "me", name: "Ann", role: "member", memes: 400 },
];
const memes: Meme[] = Array.from({ length: 50_000 }, (_, i) => ({
  id: `m${i}`, sha256: i.toString(16).padStart(64, "0"), kind: "image", mime: "image/png", ext: "png", bytes: 1000,
  width: 100, height: 100, title: `meme ${i}`, slug: `meme-${i}`, sourceUrl: null, template: null, favorite: false,
  useCount: 0, lastUsedAt: null, ownerId: i % 3 ? null : "o", ownerName: i % 3 ? null : "Owen", thumb: null,
  createdAt: 1e12 - i, tags: ["cat", "monday"], binders: i < 1000 ? ["s1"] : i < 2000 ? ["s2"] : [], path: `/m/${i}.png`,
}));
const server = (id: string) => ({ id, name: id, emoji: "🐸", ownerId: "o", inviteCode: "ABCDE-23456", members });
const binders: Binder[] = ["s1", "s2"].map((id) => ({ ...server(id), shared: true, cursor: 1000, count: 1000 }));

function backend(): SyncBackend {
  return {
    listMemes: () => through(memes),
    listBinders: () => through(binders),
    upsertBinder: async () => null,
    deleteBinder: async () => null,
    setMembership: async () => null,
    syncOutbox: () => through({ additions: [], removals: [], dirty: [] }),
    syncMark: async () => null,
    missingShas: () => through([] as string[]),
    storeBlob: async () => null,
    syncApply: async (_b, _me, list) => list.length,
    readMedia: async () => new Uint8Array(0),
  };
}

const reply = (v: unknown) => new Response(JSON.stringify(v), { headers: { "Content-Type": "application/json" } });
const page = Array.from({ length: 500 }, (_, i) => ({
  id: `r${i}`, sha256: memes[i].sha256, kind: "image", mime: "image/png", ext: "png", bytes: 1000, width: 100, height: 100,
  title: `remote ${i}`, slug: `remote-${i}`, sourceUrl: null, template: null, tags: ["cat"], ownerId: "o", ownerName: "Owen",
  createdAt: 1e12, deleted: false,
}));

function client(pull: boolean) {
  const settings = { syncUrl: "https://s.example", identity: { id: "me", name: "Ann", token: "t", server: "https://s.example" } };
  const fetch = async (url: string) => {
    const path = new URL(url).pathname;
    if (path === "/v1/binders") return reply(["s1", "s2"].map(server));
    const id = path.split("/")[3];
    if (pull && id === "s1") return reply({ binder: server(id), memes: page, cursor: 1500, more: false });
    return reply({ binder: server(id), memes: [], cursor: 1000, more: false });
  };
  return new SyncClient(() => settings, async () => {}, { backend: backend(), fetch, defaultUrl: "" });
}

async function round(pull: boolean) {
  const c = client(pull);
  c.kick();
  await c.settled();
  if (c.status.state !== "idle") throw new Error(c.status.message);
}

// The same-run reference: one JSON round trip of the library, which any
// window pays for every reload.
const reference = () => JSON.parse(JSON.stringify(memes));

describe("sync rounds", () => {
  bench("idle round, two shared binders of 1,000 in 50,000", () => round(false));
  bench("round pulling a 500-meme page (files present)", () => round(true));
  bench("reference: JSON round trip of the 50,000-meme library", () => {
    reference();
  });
});
