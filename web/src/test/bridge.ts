import { vi } from "vitest";
import type { Binder, Bootstrap, Meme } from "../bridge/types";

export interface Call {
  name: string;
  args: Record<string, unknown> | null;
  body: Uint8Array | null;
  headers: Record<string, string>;
}

export type Handler = (call: Call) => unknown;

/** Stands in for the shell's ipc scheme: routes calls to handlers by name.
 *  A handler that throws a string answers 400 with that text. */
export function fakeBridge(handlers: Record<string, Handler>) {
  const calls: Call[] = [];
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    if (!url.startsWith("ipc://localhost/")) return new Response("not found", { status: 404 });
    const name = decodeURIComponent(url.slice("ipc://localhost/".length));
    const headers: Record<string, string> = {};
    new Headers(init?.headers).forEach((v, k) => (headers[k] = v));
    const raw = headers["content-type"] === "application/octet-stream";
    const call: Call = {
      name,
      headers,
      args: raw ? null : JSON.parse(String(init?.body ?? "{}")),
      body: raw ? new Uint8Array(init?.body as Uint8Array) : null,
    };
    calls.push(call);
    const h = handlers[name];
    if (!h) {
      if (name.startsWith("plugin:")) return new Response("not allowed", { status: 400 });
      return new Response(`Command ${name} not found`, { status: 404 });
    }
    try {
      const value = await h(call);
      if (value instanceof Uint8Array) {
        return new Response(value as BodyInit, { headers: { "Content-Type": "application/octet-stream" } });
      }
      return new Response(JSON.stringify(value ?? null), { headers: { "Content-Type": "application/json" } });
    } catch (e) {
      return new Response(String(e), { status: 400 });
    }
  });
  vi.stubGlobal("fetch", fetchMock);
  return {
    calls,
    named: (name: string) => calls.filter((c) => c.name === name),
  };
}

let n = 0;
export function meme(fields: Partial<Meme> = {}): Meme {
  n++;
  return {
    id: `m${n}`,
    sha256: "0".repeat(64),
    kind: "image",
    mime: "image/png",
    ext: "png",
    bytes: 1000,
    width: 100,
    height: 100,
    title: "",
    slug: "",
    sourceUrl: null,
    template: null,
    favorite: false,
    useCount: 0,
    lastUsedAt: null,
    ownerId: null,
    ownerName: null,
    thumb: null,
    createdAt: 1700000000000 - n,
    tags: [],
    binders: [],
    path: `/data/media/m${n}.png`,
    ...fields,
  };
}

export function binder(fields: Partial<Binder> = {}): Binder {
  n++;
  return {
    id: `b${n}`,
    name: `Binder ${n}`,
    emoji: "",
    shared: false,
    ownerId: null,
    inviteCode: null,
    members: [],
    cursor: 0,
    count: 0,
    ...fields,
  };
}

export function boot(fields: Partial<Bootstrap> = {}): Bootstrap {
  return { memes: [], binders: [], settings: {}, platform: "windows", ...fields };
}
