import { invoke } from "../bridge/shell";
import type { Effect } from "../render/effects";
import type { StickerTemplate } from "../render/sticker";

/** The sticker service's address the dialog starts with: a build setting (VITE_PINROLL_URL). */
export const DEFAULT_PINROLL_URL: string =
  (import.meta.env?.VITE_PINROLL_URL as string | undefined) ?? "https://pinroll.app";

export type PinrollId = string | number;

export interface PinrollCollection {
  id: PinrollId;
  name: string;
  kind: string;
  count: number;
}

export interface PinrollFolder {
  id: PinrollId;
  name: string;
}

export interface PinrollSticker {
  id: PinrollId;
  name: string;
  src: string;
  tags: string[];
  folderId?: PinrollId | null;
  collectionId?: PinrollId | null;
  text?: string | null;
  template?: StickerTemplate;
}

export interface PinrollLibrary {
  collections: PinrollCollection[];
  stickers: PinrollSticker[];
  folders: PinrollFolder[];
}

export type { Effect };

/** An id from the service as one path segment: whatever it holds, it cannot
 *  step out of the segment or add a query. */
export function pathSegment(id: PinrollId): string {
  return encodeURIComponent(String(id));
}

function bytesOf(reply: unknown): Uint8Array {
  if (reply instanceof Uint8Array) return reply;
  if (ArrayBuffer.isView(reply)) return new Uint8Array(reply.buffer, reply.byteOffset, reply.byteLength);
  // A reply the bridge already read as JSON or text comes back as its text.
  return new TextEncoder().encode(typeof reply === "string" ? reply : JSON.stringify(reply ?? null));
}

export async function fetchPinrollJson(path: string): Promise<unknown> {
  const bytes = await pinrollClient.asset(path);
  return JSON.parse(new TextDecoder("utf-8").decode(bytes));
}

function listOf(reply: unknown, key: string): unknown[] {
  const list = typeof reply === "object" && reply !== null && !Array.isArray(reply) ? (reply as Record<string, unknown>)[key] : undefined;
  if (!Array.isArray(list)) throw `Pinroll's reply had no ${key} list.`;
  return list;
}

function isId(v: unknown): v is PinrollId {
  return typeof v === "string" || (typeof v === "number" && Number.isFinite(v));
}

function records<T>(list: unknown[], read: (v: Record<string, unknown>) => T | undefined): T[] {
  const out: T[] = [];
  for (const v of list) {
    if (typeof v !== "object" || v === null || Array.isArray(v)) continue;
    const r = read(v as Record<string, unknown>);
    if (r !== undefined) out.push(r);
  }
  return out;
}

const textOf = (v: unknown): string => (typeof v === "string" ? v : "");

export function readCollections(reply: unknown): PinrollCollection[] {
  return records(listOf(reply, "collections"), (c) =>
    isId(c.id) ? { id: c.id, name: textOf(c.name), kind: textOf(c.kind), count: typeof c.count === "number" ? c.count : 0 } : undefined,
  );
}

export function readFolders(reply: unknown): PinrollFolder[] {
  return records(listOf(reply, "folders"), (f) => (isId(f.id) ? { id: f.id, name: textOf(f.name) } : undefined));
}

export function readStickers(reply: unknown): PinrollSticker[] {
  return records(listOf(reply, "stickers"), (s) => {
    if (!isId(s.id)) return undefined;
    const sticker: PinrollSticker = {
      id: s.id,
      name: textOf(s.name),
      src: textOf(s.src),
      tags: Array.isArray(s.tags) ? s.tags.filter((t): t is string => typeof t === "string") : [],
      folderId: isId(s.folderId) ? s.folderId : null,
      collectionId: isId(s.collectionId) ? s.collectionId : null,
      text: typeof s.text === "string" ? s.text : null,
    };
    if (typeof s.template === "object" && s.template !== null && !Array.isArray(s.template)) {
      sticker.template = s.template as StickerTemplate;
    }
    return sticker;
  });
}

export const pinrollClient = {
  requestCode: (server: string, email: string) => invoke<unknown>("pinroll_request_code", { server, email }).then(() => undefined),
  verify: (server: string, email: string, code: string) =>
    invoke<unknown>("pinroll_verify", { server, email, code }).then(() => undefined),
  forget: () => invoke<unknown>("pinroll_forget").then(() => undefined),
  asset: (path: string) => invoke<unknown>("pinroll_get", { path }).then(bytesOf),
  async library(): Promise<PinrollLibrary> {
    const [collectionsReply, stickersReply] = await Promise.all([
      fetchPinrollJson("/api/collections"),
      fetchPinrollJson("/api/stickers"),
    ]);
    const collections = readCollections(collectionsReply);
    const stickers = readStickers(stickersReply);
    const folders: PinrollFolder[] = [];
    for (const c of collections) {
      try {
        folders.push(...readFolders(await fetchPinrollJson(`/api/collections/${pathSegment(c.id)}/folders`)));
      } catch {
        // Without its folders a collection's stickers just lack those tags.
      }
    }
    return { collections, stickers, folders };
  },
};
