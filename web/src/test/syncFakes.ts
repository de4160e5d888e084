import { createHash } from "node:crypto";
import type { Binder, BinderUpsert, Meme, Outbox, RemoteMeme, Settings } from "../bridge/types";
import type { SyncBackend } from "../sync/backend";

export interface Sent {
  method: string;
  url: string;
  path: string;
  headers: Record<string, string>;
  body: unknown;
}

export type Route = (req: Sent) => Response | Promise<Response> | undefined;

export const json = (value: unknown, status = 200, type = "application/json") =>
  new Response(JSON.stringify(value), { status, headers: { "Content-Type": type } });

/** A fetch that records every request and answers through the routes, first match wins. */
export function fakeServer(routes: Route[] = []) {
  const sent: Sent[] = [];
  const all = [...routes];
  const fetch = async (input: string, init: RequestInit): Promise<Response> => {
    const headers: Record<string, string> = {};
    new Headers(init.headers).forEach((v, k) => (headers[k] = v));
    const u = new URL(input);
    let body: unknown = null;
    if (typeof init.body === "string") body = JSON.parse(init.body);
    else if (init.body) body = init.body;
    const req: Sent = { method: init.method ?? "GET", url: input, path: u.pathname + u.search, headers, body };
    sent.push(req);
    for (const r of all) {
      const res = await r(req);
      if (res) return res;
    }
    return json({ error: "no route" }, 404);
  };
  return { fetch, sent, routes: all, paths: () => sent.map((s) => `${s.method} ${s.path}`) };
}

export const on =
  (method: string, pattern: string | RegExp, answer: (req: Sent) => Response | Promise<Response>): Route =>
  (req) => {
    const path = req.path.split("?")[0];
    const hit = typeof pattern === "string" ? path === pattern : pattern.test(path);
    return req.method === method && hit ? answer(req) : undefined;
  };

/** The bytes the fake library's `readMedia` gives for a meme, unless the test set others. */
export const fileOf = (id: string) => new TextEncoder().encode(`bytes of ${id}`);
/** The hash of a meme's file as the fake library has it: a meme with it is whole. */
export const shaOfFile = (id: string) => createHash("sha256").update(fileOf(id)).digest("hex");

/** An in-memory stand-in for the back end's library and sync commands.
 *  `files` overrides what `readMedia` reads for a meme id; null fails as a
 *  missing file does. `onApplied` hears each page's count and whether it
 *  inserted or removed a meme here, as the back end's announcement does. */
export function fakeLibrary(
  init: {
    memes?: Meme[];
    binders?: Binder[];
    outbox?: Partial<Outbox>;
    present?: string[];
    files?: Record<string, Uint8Array | null>;
  } = {},
) {
  const memes = [...(init.memes ?? [])];
  const files = new Map(Object.entries(init.files ?? {}));
  let onApplied: ((count: number, changed: boolean) => void) | null = null;
  // Live remote memes applied so far: a page that brings them again changes nothing.
  const arrived = new Set<string>();
  const binders = [...(init.binders ?? [])];
  const outbox: Outbox = { additions: [], removals: [], dirty: [], ...init.outbox };
  const present = new Set(init.present ?? memes.map((m) => m.sha256));
  const log: { name: string; args: unknown[] }[] = [];
  const rec = (name: string, ...args: unknown[]) => log.push({ name, args });
  const backend: SyncBackend = {
    listMemes: async () => (rec("listMemes"), memes.map((m) => ({ ...m }))),
    listBinders: async () => (rec("listBinders"), binders.map((b) => ({ ...b }))),
    upsertBinder: async (b: BinderUpsert) => {
      rec("upsertBinder", b);
      const old = binders.find((x) => x.id === b.id);
      const next: Binder = {
        id: b.id,
        name: b.name,
        emoji: b.emoji ?? "",
        shared: b.shared ?? false,
        ownerId: b.ownerId ?? old?.ownerId ?? null,
        inviteCode: b.inviteCode ?? old?.inviteCode ?? null,
        members: b.members ?? old?.members ?? [],
        cursor: old?.cursor ?? 0,
        count: old?.count ?? 0,
      };
      if (old) Object.assign(old, next);
      else binders.push(next);
    },
    deleteBinder: async (id: string, dropOthers = false) => {
      rec("deleteBinder", id, dropOthers);
      const i = binders.findIndex((b) => b.id === id);
      if (i >= 0) binders.splice(i, 1);
      for (const m of memes) m.binders = m.binders.filter((x) => x !== id);
    },
    setMembership: async (binderId: string, memeId: string, member: boolean) => {
      rec("setMembership", binderId, memeId, member);
      const m = memes.find((x) => x.id === memeId);
      if (m && member && !m.binders.includes(binderId)) m.binders = [...m.binders, binderId];
    },
    syncOutbox: async () => (rec("syncOutbox"), structuredClone(outbox)),
    syncMark: async (binderId: string, memeId: string, op: string) => {
      rec("syncMark", binderId, memeId, op);
      const drop = (list: [string, string][]) => {
        const i = list.findIndex(([b, m]) => b === binderId && m === memeId);
        if (i >= 0) list.splice(i, 1);
      };
      if (op === "added" || op === "rejected") drop(outbox.additions);
      if (op === "removed") drop(outbox.removals);
      if (op === "clean") outbox.dirty = outbox.dirty.filter((d) => d !== memeId);
    },
    missingShas: async (shas: [string, string][]) => (rec("missingShas", shas), shas.map(([s]) => s).filter((s) => !present.has(s))),
    storeBlob: async (_bytes: Uint8Array | ArrayBuffer | number[], sha: string, ext: string) => {
      rec("storeBlob", sha, ext);
      present.add(sha);
    },
    syncApply: async (binderId: string, me: string, list: RemoteMeme[], cursor: number) => {
      rec("syncApply", binderId, me, list, cursor);
      const b = binders.find((x) => x.id === binderId);
      // As the back end: a live meme new here whose file is not keeps the cursor before it.
      const left = list.some((m) => m.deleted !== true && !present.has(String(m.sha256)) && !memes.some((x) => x.id === m.id));
      if (b && !left) b.cursor = cursor;
      let changed = false;
      for (const m of list) {
        const id = String(m.id);
        const here = m.deleted === true ? arrived.delete(id) : present.has(String(m.sha256)) && !arrived.has(id);
        if (here && m.deleted !== true) arrived.add(id);
        changed ||= here;
      }
      onApplied?.(list.length, changed);
      return list.length;
    },
    readMedia: async (id: string) => {
      rec("readMedia", id);
      const file = files.get(id);
      if (file === null) throw "No such file or directory";
      return file ?? fileOf(id);
    },
  };
  return {
    backend,
    memes,
    binders,
    outbox,
    present,
    files,
    log,
    calls: (name: string) => log.filter((l) => l.name === name),
    onApplied: (f: (count: number, changed: boolean) => void) => (onApplied = f),
  };
}

/** A settings store like the library state's: written at once, stored after.
 *  A key in `refuse` is written locally and then refused with its text, and
 *  the local value stays, as the library state leaves it. */
export function fakeSettings(initial: Settings = {}, refuse: Record<string, string> = {}) {
  let settings: Settings = { ...initial };
  const stored: [string, unknown][] = [];
  return {
    read: () => settings,
    save: async (key: string, value: unknown) => {
      settings = { ...settings, [key]: value };
      await Promise.resolve();
      if (refuse[key] !== undefined) throw refuse[key];
      stored.push([key, value]);
    },
    refuse,
    set: (key: string, value: unknown) => {
      settings = { ...settings, [key]: value };
    },
    stored,
  };
}

/** A reply whose body comes in chunks of `chunk` bytes up to `total` (endless
 *  by default), made only as they are read; counts what was read and whether
 *  the reader cancelled. */
export function streamedReply(opts: { chunk?: number; total?: number; status?: number; headers?: Record<string, string> } = {}) {
  const chunk = opts.chunk ?? 1024 * 1024;
  const total = opts.total ?? Infinity;
  const seen = { bytes: 0, cancelled: false };
  const body = new ReadableStream<Uint8Array>(
    {
      pull(controller) {
        const n = Math.min(chunk, total - seen.bytes);
        if (n <= 0) return controller.close();
        seen.bytes += n;
        controller.enqueue(new Uint8Array(n).fill(60));
      },
      cancel() {
        seen.cancelled = true;
      },
    },
    { highWaterMark: 0 },
  );
  const response = new Response(body, { status: opts.status ?? 200, headers: opts.headers ?? { "Content-Type": "application/octet-stream" } });
  return { response, seen };
}
